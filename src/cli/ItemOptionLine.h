#pragma once

#include "VerbLine.h"
#include "items/ItemOptions.h"

// The item options of the add and set verbs, and of the fleet's item commands that carry them: --type, --server,
// --gui-server, --quv-server, --group-server, --keep-login, --full-screen, --switch-full-screen, --zoom, and with
// forSet --name and --password (the new one read from standard input).
void AddItemOptions(TVerbLine &line, bool forSet);

// What the options ask for; nothing with the reason in badValue for a value that is none of the option's.
std::optional<TItemOptions> ReadItemOptions(const TVerbLine &line, bool forSet, QString *badValue);
