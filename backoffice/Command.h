#pragma once
#include <QStringList>
#include <QTextStream>

namespace bo {

// The tavmo-backoffice command line (arguments without the program name):
//   create --server <folder|host[,port]|socket-folder> [--login L] [--password P]
//          [--db NAME] [--goods N] [--barcodes N] [--members N] [--empty]
//   resolve --server ... [--login L] [--password P] --add NAME=IP [--add ...]
// Reports to out, errors to err; returns the exit code (0 done, 1 failed).
int RunCommand(const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace bo
