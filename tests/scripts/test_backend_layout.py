"""backend/ is SystemBackend, the QML's face, at the root beside what every
feature shares, and one folder per feature beneath it. A feature reaches the
features it is allowed to, and only through their headers; none reaches the face."""
import os
import re
from pathlib import Path

SOURCE = Path(os.environ.get("VANTREL_SOURCE_DIR") or Path(__file__).resolve().parents[2])
BACKEND = SOURCE / "backend"

# Which other features each feature may include. The face at the root owns and
# wires them all; a feature never includes it.
MAY_USE = {
    "device": set(),
    "sensors": {"localization"},
    "studies": set(),
    "streaming": {"device"},
    "triggers": {"device"},
    "recording": {"device", "localization", "sensors", "studies", "triggers"},
    "localization": {"recording", "sensors", "studies"},
    "update": {"recording"},
    "console": {"sensors"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"backend/([^"]+)"', re.M)


def feature_files():
    for folder in sorted(p for p in BACKEND.iterdir() if p.is_dir()):
        for path in sorted(folder.iterdir()):
            if path.suffix in (".h", ".cpp"):
                yield folder.name, path


def test_every_feature_folder_is_known_and_listed_in_the_build():
    folders = {p.name for p in BACKEND.iterdir() if p.is_dir()}
    assert folders == set(MAY_USE)
    listed = (SOURCE / "CoreFolders.cmake").read_text()
    for name in folders:
        assert re.search(rf"^\s*backend/{name}\s*$", listed, re.M), name


def test_the_root_holds_only_the_face_and_what_features_share():
    users = {}
    for feature, path in feature_files():
        for included in INCLUDE.findall(path.read_text()):
            if "/" not in included:
                users.setdefault(included, set()).add(feature)
    for path in BACKEND.iterdir():
        if path.is_file() and not path.name.startswith("SystemBackend"):
            # A root file that is not the face is there for the features.
            assert path.stem + ".h" in users or path.suffix == ".cpp", path.name


def test_features_reach_only_the_features_they_may_use_and_never_the_face():
    problems = []
    for feature, path in feature_files():
        for included in INCLUDE.findall(path.read_text()):
            parts = included.split("/")
            where = f"{path.relative_to(SOURCE)} includes backend/{included}"
            if included.endswith(".cpp"):
                problems.append(where + ": an implementation file")
            elif len(parts) == 1 and parts[0].startswith("SystemBackend") and parts[0] != "SystemBackendTypes.h":
                problems.append(where + ": the face")
            elif len(parts) == 2 and parts[0] != feature and parts[0] not in MAY_USE[feature]:
                problems.append(where + f": {feature} may not use {parts[0]}")
    assert not problems, "\n".join(problems)


def test_each_feature_s_tests_sit_in_its_own_folder():
    tests = SOURCE / "tests" / "unit" / "backend"
    for feature in MAY_USE:
        assert (tests / feature).is_dir(), feature


def test_the_readme_names_each_folder_and_what_it_may_use():
    readme = (SOURCE / "README.md").read_text()
    rows = dict(re.findall(r"^\| `(\w+)/` \| [^|]+ \| ([^|]+) \|$", readme, re.M))
    assert set(rows) == set(MAY_USE)
    for feature, uses in rows.items():
        named = set(re.findall(r"`(\w+)`", uses))
        assert named == MAY_USE[feature], feature
