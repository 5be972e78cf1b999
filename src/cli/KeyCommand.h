#pragma once

#include <QStringList>
#include <QTextStream>

// QuvDeskTool keygen FILE [--comment TEXT]: makes an administrator's key pair for signing fleet commands, the secret
// key in FILE (readable by its owner only) and the public key's line in FILE.pub; neither may exist yet.
int KeygenCommand(const QStringList &args, QTextStream &out, QTextStream &err);
