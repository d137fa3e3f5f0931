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

std::optional<Money> ReadNumber(Prompter* prompter, const NumberField& field, const QString& text)
{
    const CheckedNumber n = ParseDecimal(text, field.lowest, field.highest);
    if (n.ok())
        return n.value;
    if (prompter)
        prompter->message(n.error == NumberError::OutOfRange ? field.outOfRange : field.notANumber, kTitleInfo,
                          field.icon);
    return std::nullopt;
}

} // namespace hv
