/*
 * Maps the three message kinds to their titles and icons. It also gives SilentPrompter its
 * behaviour: texts go to an optional sink, and every question, input and choice is declined. Typed
 * text is turned into a number through ParseDecimal, and the person is told why a refused text was
 * refused.
 */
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

void SilentPrompter::message(const QString& text, const QString&, Icon)
{
    if (sink_)
        sink_(text);
}

bool SilentPrompter::ask(const QString& text, const QString&, Icon)
{
    if (sink_)
        sink_(text);
    // Every question is answered no after its text reaches the sink.
    return false;
}

std::optional<QString> SilentPrompter::input(const QString&, const QString&, InputKind, const QString&, bool)
{
    return std::nullopt;
}

void SilentPrompter::notice(const QString& text)
{
    if (sink_)
        sink_(text);
}

int SilentPrompter::choose(const QString&, const QStringList&, const std::vector<QStringList>&)
{
    return -1;
}

void SilentPrompter::wait(const QString&) {}

std::optional<Money> ReadNumber(Prompter* prompter, const NumberField& field, const QString& text)
{
    const CheckedNumber n = ParseDecimal(text, field.lowest, field.highest);
    if (n.ok())
        return n.value;
    // An out-of-range number gets the field's range text and any other refusal gets its
    // not-a-number text, always under the information title.
    if (prompter)
        prompter->message(n.error == NumberError::OutOfRange ? field.outOfRange : field.notANumber, kTitleInfo,
                          field.icon);
    return std::nullopt;
}

} // namespace hv
