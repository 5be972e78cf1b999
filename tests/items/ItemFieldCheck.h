#pragma once

#include "items/ItemFields.h"

#include <gtest/gtest.h>

// Expects every field the data file keeps of a and b to be equal, each reported by its key.
inline void ExpectSameStoredFields(const TpcItem &a, const TpcItem &b)
{
    ForEachItemField([&](const auto &field) { EXPECT_EQ(a.*field.Item, b.*field.Item) << field.Key.toStdString(); });
}
