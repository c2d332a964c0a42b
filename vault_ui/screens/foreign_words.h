#pragma once

// Finds English left on a Chinese screen: the renderer and the language
// tests walk a page's widgets with it.

#include <QStringList>

class QWidget;

namespace pelmora::ui {

// The Latin-letter words of a text that a Chinese screen should not show.
// Kept: names of products, services, formats and algorithms that read the
// same in Chinese, short acronyms, key names, and anything in a web or mail
// address, a path or a file name.
QStringList foreignWords(const QString& text);

// Every text a person sees or hears in the visible widgets under root (their
// accessible names and descriptions, tooltips, the text of labels and
// buttons, the hint of empty fields), each as "<text>: <word> <word>…" when
// it holds foreign words. What a person typed is theirs and is not read.
QStringList foreignTextsIn(const QWidget* root);

// The same for an English screen: every text holding Chinese.
QStringList chineseTextsIn(const QWidget* root);

} // namespace pelmora::ui
