/*
 * Keeps one help handler in a function-local static; a topic is passed on only while a handler is
 * set.
 */
#include "platform/Help.h"

namespace tw {
namespace {
HelpHandler &handler()
{
    static HelpHandler h;
    return h;
}
} // namespace

void ShowHelpTopic(const QString &topic)
{
    if (handler())
        handler()(topic);
}

void setHelpHandler(HelpHandler h) { handler() = std::move(h); }

} // namespace tw
