#pragma once

#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_text_controller.h"

namespace pelmora {

// A text input with the search glyph; calls onChanged with the whole text
// after every edit.
class ZavixSearchBar : public ZavixInput {
    Q_OBJECT
public:
    ZavixSearchBar(QString hint, ZavixTextController* controller, std::function<void(const QString&)> onChanged,
                   QWidget* parent = nullptr);

    static ZavixInputOptions optionsFor(QString hint, ZavixTextController* controller,
                                        std::function<void(const QString&)> onChanged);
};

} // namespace pelmora
