"""The write-confirmation dialog over the running executable: a write asked
by pelmora-cli opens the dialog in the main window, naming who asks; Deny
has the focus, so the Enter a person was typing answers Deny and nothing is
written; once the dialog has been seen, Allow takes a click."""

import subprocess

import pelmora_e2e as e


class AllowDialogE2ETest(e.AppTestCase):
    def open_dialog(self, app, title):
        dialog = app.wait_for(name=title, timeout=60)
        app.wait_focus(lambda f: f.name == ("Deny" if app.language == "en" else "拒绝"), "Deny, the focused default")
        return dialog

    def test_enter_denies_and_the_requester_is_named(self):
        app = self.launch(language="en")
        e.create_vault(app)

        # The command-line tool asks to create an item.
        tool = subprocess.Popen([e._executable("PELMORA_CLI"), "create", "E2E Bank", "--username", "me"],
                                env=app.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        try:
            dialog = self.open_dialog(app, "Confirm new item")
            self.assertTrue(dialog.description.startswith("The command-line tool (pelmora-cli) is requesting"),
                            dialog.description)
            app.key("Return")
            out, err = tool.communicate(timeout=30)
        finally:
            if tool.poll() is None:
                tool.kill()
                tool.wait()
        self.assertEqual(tool.returncode, 5, err.decode())
        self.assertIn("denied", err.decode())
        app.wait_gone(name="Confirm new item")
        listed = app.cli("list")
        self.assertEqual(listed.returncode, 0, listed.stderr.decode())
        self.assertNotIn("E2E Bank", listed.stdout.decode())

        # Allowed once the dialog has been seen: Allow takes the click then.
        tool = subprocess.Popen([e._executable("PELMORA_CLI"), "create", "E2E Bank", "--username", "me"],
                                env=app.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        try:
            self.open_dialog(app, "Confirm new item")
            allow = e.wait_until(
                lambda: next((n for n in app.find_all(role="push button", name="Allow") if n.has_state("enabled")),
                             None),
                what="Allow to take clicks once the dialog has been seen")
            app.click(allow)
            out, err = tool.communicate(timeout=30)
        finally:
            if tool.poll() is None:
                tool.kill()
                tool.wait()
        self.assertEqual(tool.returncode, 0, err.decode())
        app.wait_gone(name="Confirm new item")
        self.assertIn("E2E Bank", app.cli("list").stdout.decode())


if __name__ == "__main__":
    e.main()
