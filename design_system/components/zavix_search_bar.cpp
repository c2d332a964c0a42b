/*
 * Builds an input preset for searching: the constructor passes its arguments through optionsFor,
 * and the base input does everything else.
 */
#include "design_system/components/zavix_search_bar.h"

namespace pelmora {

// Static because it runs inside the base initializer, before any part of the search bar exists.
ZavixInputOptions ZavixSearchBar::optionsFor(QString hint, ZavixTextController* controller,
                                             std::function<void(const QString&)> onChanged)
{
    ZavixInputOptions o;
    o.hint = std::move(hint);
    o.controller = controller;
    o.onChanged = std::move(onChanged);
    o.prefixIcon = ZavixIcons::search;
    return o;
}

ZavixSearchBar::ZavixSearchBar(QString hint, ZavixTextController* controller,
                               std::function<void(const QString&)> onChanged, QWidget* parent)
    : ZavixInput(optionsFor(std::move(hint), controller, std::move(onChanged)), parent)
{
}

} // namespace pelmora
