#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

namespace pelmora::ui {

// The editor's tags: a removable chip per visible tag and the "Add tag"
// pill, which turns into an input until Enter. Hidden tags are kept in the
// list but get no chip.
class TagsEditor : public QWidget {
public:
    explicit TagsEditor(QWidget* parent = nullptr);

    const QStringList& tags() const { return tags_; }
    // Shows these tags; onChanged is not called.
    void setTags(const QStringList& tags);
    // Adds a tag unless exactly the same text is there; the input goes back to the pill either way.
    void addTagText(const QString& text);
    void removeTag(const QString& tag);

    // Called after the user added or removed a tag.
    std::function<void()> onChanged;

private:
    void rebuild();

    QStringList tags_;
};

} // namespace pelmora::ui
