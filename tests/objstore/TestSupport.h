/*
 * Reads and writes whole files and builds one fixed sample archive for the tests to load or
 * inspect. StoreSample leaves each node it enters before it calls Close. Tests depend on its exact
 * names and numbers, such as Count 2 in Items.
 */
#pragma once

#include "objstore/ArchiveOpener.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Helpers shared by the object store tests.

inline QByteArray ReadFileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A failed ASSERT returns from this helper alone: the test is marked as failed, but its body runs
// on after the call.
inline void WriteFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Stores a small archive (Setting node and two items) at path in mode.
inline void StoreSample(const QString &path, int mode)
{
    auto ar = OpenObjArStore(path, mode);
    ar->EnterNode(QStringLiteral("Setting"));
    ar->WriteString(QStringLiteral("CustAppName"), QStringLiteral("看板"));
    ar->WriteInt(QStringLiteral("UseCustServer"), 1);
    ar->LeaveNode();
    ar->EnterNode(QStringLiteral("Items"));
    ar->WriteInt(QStringLiteral("Count"), 2);
    for (int i = 0; i < 2; ++i) {
        ar->EnterNode(QStringLiteral("I%1").arg(i));
        ar->WriteString(QStringLiteral("Name"), QStringLiteral("item %1").arg(i));
        ar->WriteInt(QStringLiteral("Type"), i + 1);
        ar->LeaveNode();
    }
    ar->LeaveNode();
    ar->Close();
}
