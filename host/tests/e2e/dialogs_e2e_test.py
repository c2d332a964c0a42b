"""Dialogs with several fields, over the running application: Enter in the
last field submits a valid form and says why an invalid one is refused."""

import pelmora_e2e as e

NEW_MASTER = "another horse battery staple"


def field(app, name):
    return app.wait_for(role="password text", name=name)


def type_into(app, name, value):
    """Focus moves to the field by Tab from where it is, as typed by a person."""
    app.wait_focus(lambda f: f.name == name, name)
    app.type(value)


def open_settings(app):
    app.click(app.wait_for(role="push button", name=e.text(app, "settings")))
    return app.wait_for(name=e.text(app, "change_master"))


class DialogsE2ETest(e.AppTestCase):
    def test_export_password_dialog_answers_enter(self):
        app = self.launch(language="en")
        e.create_vault(app)
        open_settings(app)
        app.click(app.wait_for(name="Import & Export"))
        app.click(app.wait_for(contains="Encrypted export (.qzvault)"))
        # Who exports is asked first.
        confirm = app.wait_for(role="password text", name="Master password")
        app.wait_focus(lambda f: f == confirm, "the master password to confirm with")
        app.type(e.MASTER)
        app.key("Return")

        first, second = "Export password (≥ 8 chars)", "Confirm export password"
        field(app, first)
        type_into(app, first, "short")
        app.key("Return")
        type_into(app, second, "short")
        app.key("Return")
        app.wait_for(name="Export password must be at least 8 characters")

        app.key("shift+Tab")
        type_into(app, first, "-and-long")
        app.key("Tab")
        type_into(app, second, "-and-lonG")
        app.key("Return")
        app.wait_for(name="Passwords do not match")

        app.key("BackSpace")
        app.type("g")
        app.key("Return")
        # Accepted: the dialog goes and the file to save to is asked for.
        app.wait_gone(role="password text", name=second)

    def test_change_master_password_dialog_answers_enter(self):
        app = self.launch(language="zh")
        e.create_vault(app)
        app.click(open_settings(app))

        current, new, confirm = "旧主密码", "新主密码", "确认新主密码"
        e.wait_until(lambda: app.find(role="password text"), what="the dialog's fields")
        app.wait_focus(lambda f: f.role == "password text", "the current password")
        app.type(e.MASTER)
        app.key("Return")
        app.wait_focus(lambda f: f.role == "password text", "the new password")
        app.type(NEW_MASTER)
        app.key("Return")
        app.type(NEW_MASTER + "!")
        app.key("Return")
        app.wait_for(name="两次新密码不一致")
        app.key("BackSpace")
        app.key("Return")

        # Changed: the vault locks and opens only with the new password.
        unlock = e.wait_until(lambda: app.find(role="password text") if not app.find(name=e.text(app, "settings")) else None,
                              what="the unlock page")
        app.wait_focus(lambda f: f == unlock, "the unlock field")
        app.type(NEW_MASTER)
        app.key("Return")
        e.wait_home(app)


if __name__ == "__main__":
    e.main()
