#pragma once
// The program's help system, asked for a topic by its name. No help content ships
// yet: without a handler a request does nothing. Tests install a handler to see
// the topics asked for.
#include <QString>

#include <functional>

namespace tw {

void ShowHelpTopic(const QString &topic);

using HelpHandler = std::function<void(const QString &topic)>;
void setHelpHandler(HelpHandler handler);

} // namespace tw
