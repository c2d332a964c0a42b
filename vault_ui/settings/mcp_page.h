#pragma once

#include "design_system/theme/themed_widget.h"
#include "platform/rx/rx.h"

#include <QString>

#include <optional>

namespace pelmora::ui {

class SettingsSubPage;

// The assistant's configuration snippet: eight lines, two spaces per level,
// no line feed after the last. The path is JSON-escaped.
QString mcpConfigJson(const QString& toolPath);

// Where the tool would be when none was found: beside the executable.
QString mcpDerivedCliPath(const QString& appDir);

// The screen at "/settings/mcp": set up Claude Desktop through the
// command-line tool, or copy a snippet into any other MCP client.
class McpPage : public ThemedWidget {
    Q_OBJECT
public:
    explicit McpPage(rx::Container& container, QWidget* parent = nullptr);

    // What the page was built with.
    bool toolFound() const { return toolFound_; }
    const QString& snippet() const { return snippet_; }

    // The Claude Desktop button.
    void installClaudeDesktop();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void build();

    rx::Container& container_;
    SettingsSubPage* frame_ = nullptr;
    bool built_ = false;
    bool toolFound_ = false;
    QString snippet_;
};

} // namespace pelmora::ui
