#pragma once
#include <QStringList>
#include <QTextStream>

namespace bo {

// Where the command asks the operator: a terminal, or none (a script, a test).
class Console {
public:
    virtual ~Console() = default;
    // True when a person can answer.
    virtual bool isTerminal() const = 0;
    // One line typed after the prompt; secret lines are not echoed.
    virtual QString ask(const QString& prompt, bool secret) = 0;
};

// The console of the process: standard input when it is a terminal.
Console& ProcessConsole();

// The tavmo-backoffice command line (arguments without the program name):
//   create --server <folder|host[,port]|socket-folder> [--login L] [--password-file F]
//          [--db NAME] [--goods N] [--barcodes N] [--members N] [--empty]
//          [--use-for-tills] [--replace-existing [--backup-dir DIR]]
//   use --server ... [--login L] [--password-file F] --db NAME
//   resolve --server ... [--login L] [--password-file F] --add NAME=IP [--add ...]
// The PostgreSQL password comes from the owner-only file, else PGPASSWORD,
// else a prompt on the console's terminal. Reports to out, errors to err;
// returns the exit code (0 done, 1 failed, 2 refused: an existing account set
// was left as it was). Without a console, nothing is asked.
int RunCommand(const QStringList& args, QTextStream& out, QTextStream& err);
int RunCommand(const QStringList& args, QTextStream& out, QTextStream& err, Console& console);

} // namespace bo
