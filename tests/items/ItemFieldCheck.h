#pragma once

#include "items/Item.h"

#include <gtest/gtest.h>

// Expects every field the data file keeps of a and b to be equal, each reported by name.
inline void ExpectSameStoredFields(const TpcItem &a, const TpcItem &b)
{
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.RegName, b.RegName);
    EXPECT_EQ(a.RegPass, b.RegPass);
    EXPECT_EQ(a.Type, b.Type);
    EXPECT_EQ(a.AutoKeepLog, b.AutoKeepLog);
    EXPECT_EQ(a.AutoFullScreen, b.AutoFullScreen);
    EXPECT_EQ(a.SwitchFullScreen, b.SwitchFullScreen);
    EXPECT_EQ(a.UseZoom, b.UseZoom);
    EXPECT_EQ(a.AppPass, b.AppPass);
    EXPECT_EQ(a.CustGUIServer, b.CustGUIServer);
    EXPECT_EQ(a.CustQuvServer, b.CustQuvServer);
    EXPECT_EQ(a.CustGroupServer, b.CustGroupServer);
}
