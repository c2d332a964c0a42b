#pragma once

#include "vault_ui/settings/settings_sub_page.h"

#include "platform/rx/rx.h"

#include <QString>

#include <optional>

namespace pelmora::ui {


// The assistant's configuration snippet: eight lines, two spaces per level,
// no line feed after the last. The path is JSON-escaped.
QString mcpConfigJson(const QString& toolPath);

// Where the tool would be when none was found: beside the executable.
QString mcpDerivedCliPath(const QString& appDir);

// The screen at "/settings/mcp": set up Claude Desktop through the
// command-line tool, or copy a snippet into any other MCP client.
class McpPage : public SettingsSubPage {
    Q_OBJECT
public:
    explicit McpPage(rx::Container& container, QWidget* parent = nullptr);

    // What the page was built with.
    const QString& snippet() const { return snippet_; }

    // The Claude Desktop button.
    void installClaudeDesktop();

private:
    QString barTitle() const override;
    // Built once, at the first show.
    void rebuild() override;

    rx::Container& container_;
    bool toolFound_ = false;
    QString snippet_;
};

} // namespace pelmora::ui
