"""Onboarding over the running application: once the vault exists no Back
leads before it, stepping back between the pages paints cleanly, and the
confirmation of the new master password answers Enter."""

import pelmora_e2e as e


def tab_stops(app, presses, key="Tab"):
    """The names of the controls the focus visits over `presses` presses."""
    seen = []
    before = app.focused()

    def moved():
        f = app.focused()
        return f if f is not None and f != before else None

    for _ in range(presses):
        app.key(key)
        before = e.wait_until(moved, timeout=5, what="the focus to move on " + key)
        seen.append(before.name)
    return seen


def to_create_page(app):
    t = e.TEXTS[app.language]
    app.click(app.wait_for(name=t["skip"]))
    create_row = app.wait_for(role="push button", name=t["create_vault_row"])
    app.wait_focus(lambda f: f == create_row, "the create row")
    app.key("Return")
    app.wait_for(role="push button", name=t["create"])


class OnboardingE2ETest(e.AppTestCase):
    def test_nothing_leads_back_before_a_vault_that_exists(self):
        for language in ("zh", "en"):
            with self.subTest(language=language):
                app = self.launch(language=language)
                t = e.TEXTS[language]
                to_create_page(app)

                # Back and forth between the pages, by keys.
                for _ in range(2):
                    app.wait_focus(lambda f: f.name == t["master_field"], "the master password field")
                    app.key("shift+Tab")
                    app.wait_focus(lambda f: f.name == t["back"], "Back")
                    app.key("Return")
                    create_row = app.wait_for(role="push button", name=t["create_vault_row"])
                    app.wait_focus(lambda f: f == create_row, "the create row after Back")
                    app.key("Return")
                    app.wait_for(role="push button", name=t["create"])
                e.fill_new_master_password(app)
                app.click(app.find(role="push button", name=t["create"]))
                app.click(app.wait_for(role="push button", name=t["memorized"]))

                # The kit: the vault exists, so nothing leads to the welcome page.
                skip = app.wait_for(role="push button", name=t["skip_kit"], timeout=60)
                app.wait_focus(lambda f: f == skip, "the kit's Skip")
                self.assertIsNone(app.find(role="push button", name=t["back"]), "a Back button on the kit")
                stops = tab_stops(app, 4) + tab_stops(app, 4, "shift+Tab")
                self.assertNotIn(t["back"], stops)
                app.key("Return")
                e.wait_home(app)
                self.assertNotIn("QPainter::begin", app.log())
                app.close()

    def test_enter_confirms_the_new_master_password(self):
        app = self.launch(language="zh")
        t = e.TEXTS["zh"]
        to_create_page(app)
        e.fill_new_master_password(app)
        # Enter in the confirmation asks; the dialog opens on its default button.
        app.key("Return")
        memorized = app.wait_for(role="push button", name=t["memorized"])
        app.wait_focus(lambda f: f == memorized, "the dialog's default button")
        app.key("Return")
        app.wait_for(role="push button", name=t["skip_kit"], timeout=60)
        self.assertTrue(app.cli("list").returncode == 0, "the vault was created and is open")


if __name__ == "__main__":
    e.main()
