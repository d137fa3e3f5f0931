#include "Prompter.h"

namespace hv {

void ShowMessageBox(Prompter& p, const QString& text, MessageKind kind)
{
    switch (kind) {
    case MessageKind::Information: p.message(text, kTitleInfo, Icon::Information); break;
    case MessageKind::Warning: p.message(text, kTitleWarning, Icon::Warning); break;
    case MessageKind::Error: p.message(text, kTitleError, Icon::Error); break;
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
