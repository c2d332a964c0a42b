#pragma once

#include "platform/rx/rx.h"

#include <QString>
#include <QWidget>

namespace pelmora {
class ZavixButton;
} // namespace pelmora

namespace pelmora::ui {

class AuthScaffold;
class AuthLink;

// "/welcome": create a vault, or connect to one through sync.
class WelcomePage : public QWidget {
    Q_OBJECT
public:
    WelcomePage(rx::Container& container, QString location, QWidget* parent = nullptr);
    AuthScaffold* scaffold() const { return scaffold_; }
    ZavixButton* createButton() const { return create_; }
    AuthLink* connectLink() const { return connect_; }

private:
    AuthScaffold* scaffold_;
    ZavixButton* create_;
    AuthLink* connect_;
};

} // namespace pelmora::ui
