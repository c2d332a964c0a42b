"""The lock over the running application: the main window follows the core's
lock state whoever changes it, and the window-wide keys act wherever the
focus is."""

import pelmora_e2e as e

NEW_PASSWORD = "another horse battery staple"


def main_window(app):
    return e.wait_until(lambda: next((w for w in app.windows() if w.name == "Pelmora"), None),
                        what="the main window")


def panel_window(app):
    """The quick-access panel: the application's other shown window."""
    return e.wait_until(lambda: next((w for w in app.windows() if w.name != "Pelmora"), None),
                        what="the quick-access panel")


def unlock_field(app, within):
    return app.find(role="password text", within=within)


def wait_locked_window(app):
    """The main window shows its unlock page and nothing of the vault."""
    window = main_window(app)
    e.wait_until(lambda: unlock_field(app, window) is not None, what="the unlock page")
    e.wait_until(lambda: app.find(name=e.text(app, "settings"), within=window) is None,
                 what="the vault's screens to go")


def wait_open_window(app):
    window = main_window(app)
    e.wait_until(lambda: app.find(role="push button", name=e.text(app, "settings"), within=window) is not None,
                 what="the vault's list in the main window")
    e.wait_until(lambda: unlock_field(app, window) is None, what="the unlock page to go")


def open_settings(app):
    app.click(app.wait_for(role="push button", name=e.text(app, "settings")))
    settings = e.TEXTS[app.language]["change_master"]
    return app.wait_for(name=settings)


class LockStateE2ETest(e.AppTestCase):
    def test_unlocking_in_the_panel_unlocks_the_main_window(self):
        for language in ("zh", "en"):
            with self.subTest(language=language):
                app = self.launch(language=language)
                e.create_vault(app)
                self.assertEqual(app.cli("list").returncode, 0, "the open vault answers the tool")

                app.key("ctrl+l")
                wait_locked_window(app)
                self.assertNotEqual(app.cli("list").returncode, 0, "a locked core answers nothing")

                # The panel opens over the locked window with its own unlock card.
                app.key(e.quick_access_keys(app))
                panel = panel_window(app)
                field = e.wait_until(lambda: unlock_field(app, panel), what="the panel's unlock field")
                app.wait_focus(lambda f: f == field, "the panel's password field")
                app.type(e.MASTER)
                app.key("Return")
                e.wait_until(lambda: unlock_field(app, panel) is None, what="the panel to unlock")
                result = e.wait_until(lambda: app.cli("list").returncode == 0, what="the tool to be answered")
                self.assertTrue(result)

                # The window follows the core, without a key of its own.
                wait_open_window(app)
                app.key("Escape")

                # And back: locked from the window, the panel asks again.
                app.focus()
                app.key("ctrl+l")
                wait_locked_window(app)
                app.key(e.quick_access_keys(app))
                panel = panel_window(app)
                e.wait_until(lambda: unlock_field(app, panel), what="the panel's unlock card again")
                app.key("Escape")
                app.close()

    def test_window_wide_keys_act_from_the_settings(self):
        app = self.launch(language="en")
        e.create_vault(app)

        # Lock from Settings, with the focus on one of its rows.
        open_settings(app)
        app.key("Tab")
        app.wait_focus(lambda f: True, "a control of the settings")
        app.key("ctrl+l")
        wait_locked_window(app)
        window = main_window(app)
        app.wait_focus(lambda f: f == unlock_field(app, window), "the unlock field")
        app.type(e.MASTER)
        app.key("Return")
        wait_open_window(app)

        # Search from Settings: the list comes back with its search field focused.
        open_settings(app)
        app.key("ctrl+f")
        app.wait_focus(lambda f: f.role == "text" and f.name.startswith("Search"), "the search field")
        app.wait_gone(name=e.TEXTS["en"]["change_master"])

        # A new item from Settings: its editor, typing into the title.
        open_settings(app)
        app.key("ctrl+n")
        app.wait_gone(name=e.TEXTS["en"]["change_master"])
        title = app.wait_focus(lambda f: f.role == "text" and not f.name.startswith("Search"),
                               "the new item's first field")
        app.type("Bank")
        e.wait_until(lambda: title.text() == "Bank", what="the title to take the typing")

        # Quick access from Settings too.
        open_settings(app)
        app.key(e.quick_access_keys(app))
        panel_window(app)
        app.key("Escape")


if __name__ == "__main__":
    e.main()
