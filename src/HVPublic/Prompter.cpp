#include "Prompter.h"

namespace hv {

void ShowMessageBox(Prompter& p, const QString& text, int kind)
{
    switch (kind) {
    case 1: p.message(text, kTitleInfo, Icon::Information); break;
    case 2: p.message(text, kTitleWarning, Icon::Warning); break;
    case 3: p.message(text, kTitleError, Icon::Error); break;
    default: break;
    }
}

} // namespace hv
