#pragma once

#include <functional>

// A detached thread that runs one procedure and frees itself when the procedure returns.
// Create it with new; after Start (or a constructor call that starts it) the object belongs to the thread.
class TKxWorkerThread {
  public:
    using Procedure = std::function<void()>;
    using DataProcedure = std::function<void(void *)>;

    // Starts at once unless createSuspended; then Start must be called once.
    TKxWorkerThread(bool createSuspended, Procedure proc);
    TKxWorkerThread(const TKxWorkerThread &) = delete;
    TKxWorkerThread &operator=(const TKxWorkerThread &) = delete;

    // Starts a thread created suspended.
    void Start();

    Procedure Proc;         // what the thread runs; may be empty
    DataProcedure DataProc; // run with Data when Proc is empty
    void *Data = nullptr;

  private:
    ~TKxWorkerThread() = default;
    void Execute();
};
