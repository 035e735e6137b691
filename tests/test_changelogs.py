"""The packages' changelogs and the release notes, written from a
CHANGELOG.md of the test's as the build and the release write them
(cmake/changelog.cmake): each revision of each version released an entry
of its own, newest first, its list items joined, wrapped again and without
Markdown's backticks; the notes, the version's section as written. Nothing
of [Unreleased] is in any of them but a trial's, which leads with it.

Called as  test_changelogs.py --  (the settings: SOURCE_DIR, CMAKE_COMMAND)."""
import os
import subprocess
import tempfile
import unittest

from support import main, setting

CHANGELOG = """# Changelog

## [Unreleased]

- Not released yet.

## [1.1.0] - 2026-12-14

### Revision 2 - 2027-01-01

- Rebuilt with a newer `glibc`.

### Fixed

- An entry written over three short lines, joined in the packages'
  changelogs, and then wrapped again at the
  seventy-ninth column.

## [1.0.0] - 2026-12-13

### Added

- The program.
"""

MAINTAINER = "MAINTAINER=A Packager <packager@example.org>"
COMMIT = "0123456789abcdef0123456789abcdef01234567"

CASES = {  # FORMAT: the other settings, what is written
    "debian": ([MAINTAINER], """\
setup-test (1.1.0-2) unstable; urgency=medium

  * Rebuilt with a newer glibc.

 -- A Packager <packager@example.org>  Fri, 01 Jan 2027 00:00:00 +0000

setup-test (1.1.0-1) unstable; urgency=medium

  * An entry written over three short lines, joined in the packages'
    changelogs, and then wrapped again at the seventy-ninth column.

 -- A Packager <packager@example.org>  Mon, 14 Dec 2026 00:00:00 +0000

setup-test (1.0.0-1) unstable; urgency=medium

  * The program.

 -- A Packager <packager@example.org>  Sun, 13 Dec 2026 00:00:00 +0000
"""),
    "rpm": ([MAINTAINER], """\
* Fri Jan 1 2027 A Packager <packager@example.org> - 1.1.0-2
- Rebuilt with a newer glibc.

* Mon Dec 14 2026 A Packager <packager@example.org> - 1.1.0-1
- An entry written over three short lines, joined in the packages' changelogs,
  and then wrapped again at the seventy-ninth column.

* Sun Dec 13 2026 A Packager <packager@example.org> - 1.0.0-1
- The program.
"""),
    "notes": (["VERSION=1.1.0", f"COMMIT={COMMIT}"], f"""\
# setup-test 1.1.0

Released 2026-12-14, from commit {COMMIT}.

### Revision 2 - 2027-01-01

- Rebuilt with a newer `glibc`.

### Fixed

- An entry written over three short lines, joined in the packages'
  changelogs, and then wrapped again at the
  seventy-ninth column.
"""),
}


class Changelogs(unittest.TestCase):
    def test_each_format_holds_the_releases(self):
        script = os.path.join(setting("SOURCE_DIR"), "cmake/changelog.cmake")
        with tempfile.TemporaryDirectory() as folder:
            changelog = os.path.join(folder, "CHANGELOG.md")
            with open(changelog, "w", encoding="utf-8") as file:
                file.write(CHANGELOG)
            for name, (others, expected) in CASES.items():
                with self.subTest(name):
                    output = os.path.join(folder, name)
                    settings = [f"CHANGELOG={changelog}", f"FORMAT={name}", f"OUTPUT={output}",
                                "PACKAGE=setup-test", *others]
                    subprocess.run([setting("CMAKE_COMMAND"),
                                    *(arg for setting in settings for arg in ("-D", setting)),
                                    "-P", script], check=True)
                    with open(output, encoding="utf-8") as file:
                        self.assertEqual(file.read(), expected)

    def test_a_trial_holds_what_is_unreleased(self):
        """A trial's own entry comes first: that it is one, and each entry
        of [Unreleased], none where it holds none. A trial of a released
        version's commit comes before that release: its entry holds the
        release's, and the release's own entries are left out, so that
        the versions and dates go down."""
        script = os.path.join(setting("SOURCE_DIR"), "cmake/changelog.cmake")
        cases = {  # [Unreleased]'s entries, the trial: its items, the next entry's heading
            "one": ("- Not released yet.\n\n", "1.1.1~trial.1-1",
                    f"  * A trial of commit {COMMIT}, not a release\n  * Not released yet.\n",
                    "setup-test (1.1.0-2)"),
            "none": ("", "1.1.1~trial.1-1", f"  * A trial of commit {COMMIT}, not a release\n",
                     "setup-test (1.1.0-2)"),
            "of a release's commit": (
                "", "1.1.0~trial.1-2", f"""\
  * A trial of commit {COMMIT}, not a release
  * Rebuilt with a newer glibc.
  * An entry written over three short lines, joined in the packages'
    changelogs, and then wrapped again at the seventy-ninth column.
""", "setup-test (1.0.0-1)"),
        }
        with tempfile.TemporaryDirectory() as folder:
            changelog, output = (os.path.join(folder, name) for name in ("CHANGELOG.md", "out"))
            for case, (unreleased, trial, items, following) in cases.items():
                with self.subTest(case):
                    with open(changelog, "w", encoding="utf-8") as file:
                        file.write(CHANGELOG.replace("- Not released yet.\n\n", unreleased))
                    settings = [f"CHANGELOG={changelog}", "FORMAT=debian", f"OUTPUT={output}",
                                "PACKAGE=setup-test", MAINTAINER, f"TRIAL={trial}",
                                "DATE=2027-01-02", f"COMMIT={COMMIT}"]
                    subprocess.run([setting("CMAKE_COMMAND"),
                                    *(arg for setting in settings for arg in ("-D", setting)),
                                    "-P", script], check=True)
                    with open(output, encoding="utf-8") as file:
                        entries = file.read().split("\n\n")
                    self.assertEqual(entries[1] + "\n", items)
                    self.assertTrue(entries[3].startswith(following), entries[3])

    def test_a_trials_notes_say_what_it_comes_after_or_before(self):
        script = os.path.join(setting("SOURCE_DIR"), "cmake/changelog.cmake")
        cases = {  # [Unreleased]'s entries, the trial's version: what its notes say
            "with unreleased entries": ("- Not released yet.\n\n", "1.1.1~trial.1",
                                        "It comes after 1.1.0, with what [Unreleased] lists.\n"
                                        "\n- Not released yet.\n"),
            "of a release's commit": ("", "1.1.0~trial.1", "It holds what release 1.1.0 lists,"
                                      " and comes before it.\n\n### Revision 2 - 2027-01-01\n"),
        }
        with tempfile.TemporaryDirectory() as folder:
            changelog, output = (os.path.join(folder, name) for name in ("CHANGELOG.md", "out"))
            for case, (unreleased, trial, says) in cases.items():
                with self.subTest(case):
                    with open(changelog, "w", encoding="utf-8") as file:
                        file.write(CHANGELOG.replace("- Not released yet.\n\n", unreleased))
                    settings = [f"CHANGELOG={changelog}", "FORMAT=notes", f"OUTPUT={output}",
                                "PACKAGE=setup-test", f"VERSION={trial}", "TRIAL=ON",
                                "DATE=2027-01-02", f"COMMIT={COMMIT}"]
                    subprocess.run([setting("CMAKE_COMMAND"),
                                    *(arg for setting in settings for arg in ("-D", setting)),
                                    "-P", script], check=True)
                    with open(output, encoding="utf-8") as file:
                        notes = file.read()
                    self.assertTrue(notes.startswith(f"# setup-test {trial} (a trial, not a"
                                                     " release)\n"), notes)
                    self.assertIn("not to be published. " + says, notes)

if __name__ == "__main__":
    main()
