#pragma once

#include <mutex>
#include <utility>

// A value that several threads read and replace as a whole, so that no reader sees half of a change. A copy takes
// the value under the source's lock and gets a lock of its own.
template <class T> class TLockedValue {
  public:
    TLockedValue() = default;
    TLockedValue(const TLockedValue &other) : m_value(other.Get()) {}
    TLockedValue &operator=(const TLockedValue &other)
    {
        if (this != &other)
            Set(other.Get());
        return *this;
    }

    // A copy of the value.
    T Get() const
    {
        const std::lock_guard lock(m_lock);
        return m_value;
    }
    // Replaces the value.
    void Set(T value)
    {
        const std::lock_guard lock(m_lock);
        m_value = std::move(value);
    }

  private:
    mutable std::mutex m_lock;
    T m_value{};
};
