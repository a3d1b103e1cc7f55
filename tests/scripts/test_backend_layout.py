"""backend/ is SystemBackend, the QML's face, at the root beside what every
feature shares, and one folder per feature beneath it. A feature reaches the
features the README's table lets it use, only through their headers, and never
the face.

Each #include of a backend file is resolved as the compiler resolves it: a
quoted one through the file's own folder first, then the include paths of its
compile command in the build's compile database. So a spelling (bare name,
"../", angle brackets, a detour through "..") hides nothing: what counts is the
file it lands on."""
import json
import os
import re
import shlex
import shutil
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("VANTREL_SOURCE_DIR") or Path(__file__).resolve().parents[2])
BUILD = Path(os.environ.get("VANTREL_BUILD_DIR") or SOURCE / "build")

FACE_PREFIX = "SystemBackend"
HEADER_SUFFIXES = (".h", ".hpp", ".hh", ".hxx", ".inl")
SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx", ".c")

# Root headers that stay at the root although fewer than two features include
# them, or although they carry the face's name. Each needs its reason; an entry
# whose reason has gone is reported, so that the list stays short.
ROOT_FOR_A_REASON = {
}


# ---- reading sources -----------------------------------------------------------

# What may hide a line that reads like a directive: comments, and raw strings
# (which may span lines). Other literals stay: a header name reads like one.
HIDING = re.compile(r"""//[^\n]*
    | /\*.*?(?:\*/|\Z)
    | (?<![A-Za-z0-9_])(?:u8|[uUL])?R"([^()\\\s]{0,16})\(.*?(?:\)\1"|\Z)
    | "(?:\\.|[^"\\\n])*"
    | '(?:\\.|[^'\\\n])*'""", re.S | re.X)


def blank_comments(text):
    """The text with its comments and raw strings blanked, line breaks kept."""
    def blank(m):
        hidden = m.group(0)
        return hidden if hidden[0] in "\"'" else re.sub(r"[^\n]", " ", hidden)
    return HIDING.sub(blank, text)


INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*(?:"([^"\n]+)"|<([^>\n]+)>)', re.M)


def includes_of(path):
    """(as written, quoted?) for each #include of the file."""
    text = blank_comments(Path(path).read_text(errors="replace"))
    return [(f'"{quoted}"', True) if quoted else (f"<{angled}>", False)
            for quoted, angled in INCLUDE.findall(text)]


# ---- the compile database --------------------------------------------------------

def beneath(path, folder):
    """Whether path is folder or lies beneath it (both real, absolute strings)."""
    return path == folder or path.startswith(folder.rstrip("/") + "/")


class IncludePaths:
    """The include paths of a compile command, in the compiler's search order:
    quoted includes search -iquote, then all the others; angle ones -I,
    -isystem, then -idirafter."""

    def __init__(self, quote=(), normal=(), system=(), after=()):
        self.groups = tuple(tuple(str(p) for p in g) for g in (quote, normal, system, after))
        self.quoted = sum(self.groups, ())
        self.angled = sum(self.groups[1:], ())

    def search(self, quoted):
        return self.quoted if quoted else self.angled

    def rebased(self, old, new, keep):
        """These paths with those beneath `old` moved beneath `new`, other than
        those beneath `keep` (the build folder)."""
        def move(p):
            if beneath(p, old) and not beneath(p, keep):
                return new + p[len(old):]
            return p
        return IncludePaths(*([move(p) for p in g] for g in self.groups))


def parse_command(entry):
    args = entry.get("arguments") or shlex.split(entry["command"])
    directory = entry.get("directory", ".")
    groups = {"-iquote": [], "-I": [], "-isystem": [], "-idirafter": []}
    i = 0
    while i < len(args):
        arg = args[i]
        for flag in ("-iquote", "-isystem", "-idirafter", "-I"):
            if arg.startswith(flag):
                value = arg[len(flag):]
                if not value and i + 1 < len(args):
                    i += 1
                    value = args[i]
                groups[flag].append(os.path.normpath(os.path.join(directory, value)))
                break
        i += 1
    return IncludePaths(groups["-iquote"], groups["-I"], groups["-isystem"], groups["-idirafter"])


def load_compile_database(build):
    """{real path of a source: [IncludePaths of each command compiling it]}. A
    unity source stands for the sources it includes by absolute path."""
    database = Path(build) / "compile_commands.json"
    assert database.is_file(), (
        f"no compile database at {database}: configure the build "
        "(cmake -S . -B build ...) or point VANTREL_BUILD_DIR at one")
    build = os.path.realpath(build)
    commands = {}
    for entry in json.loads(database.read_text()):
        paths = parse_command(entry)
        file = os.path.realpath(os.path.join(entry.get("directory", "."), entry["file"]))
        stands_for = [file]
        if beneath(file, build) and os.path.isfile(file):
            included = (written[1:-1] for written, _ in includes_of(file))
            stands_for += [os.path.realpath(p) for p in included if os.path.isabs(p)]
        for source in stands_for:
            known = commands.setdefault(source, [])
            if paths.groups not in [k.groups for k in known]:
                known.append(paths)
    return commands


class Tree:
    """A source tree's backend, with the include paths each of its files is
    compiled with."""

    def __init__(self, root, commands):
        self.root = Path(os.path.realpath(root))
        self.backend = self.root / "backend"
        self.commands = commands
        self.files = sorted(p for p in self.backend.rglob("*")
                            if p.is_file() and p.suffix in HEADER_SUFFIXES + SOURCE_SUFFIXES)
        # The first compiled source of each folder (and of each feature, and of
        # the backend) lends its include paths to the folder's headers.
        self.near = {}
        for source in sorted(commands):
            folder = os.path.dirname(source)
            while beneath(folder, str(self.backend)):
                self.near.setdefault(folder, commands[source])
                if folder == str(self.backend):
                    break
                folder = os.path.dirname(folder)
        assert str(self.backend) in self.near, \
            f"the compile database compiles no file of {self.backend}"
        self._includes = None

    def features(self):
        return sorted(p.name for p in self.backend.iterdir()
                      if p.is_dir() and not p.name.startswith((".", "__")))

    def rel(self, path):
        return path.relative_to(self.root).as_posix()

    def owner(self, path):
        """The feature a backend file belongs to, None for the root."""
        parts = path.relative_to(self.backend).parts
        return parts[0] if len(parts) > 1 else None

    def paths_of(self, path):
        """A file's own commands; a header (or a file the database has not met
        yet) takes those of its .cpp, else of the nearest folder holding a
        compiled source: its own, its feature's, the backend's."""
        own = str(path)
        if own in self.commands:
            return self.commands[own]
        twin = str(path.with_suffix(".cpp"))
        if twin in self.commands:
            return self.commands[twin]
        folder = os.path.dirname(own)
        while folder not in self.near:
            folder = os.path.dirname(folder)
        return self.near[folder]

    @staticmethod
    def resolve(path, name, quoted, paths):
        search = ((os.path.dirname(path),) if quoted else ()) + paths.search(quoted)
        for folder in search:
            candidate = os.path.join(folder, name)
            if os.path.isfile(candidate):
                return os.path.realpath(candidate)
        return None

    def includes(self):
        """(file, as written, landing file) for each include of a backend file
        that lands in backend/, once per distinct landing."""
        if self._includes is None:
            self._includes = []
            backend = str(self.backend)
            for path in self.files:
                seen = set()
                for written, quoted in includes_of(path):
                    for paths in self.paths_of(path):
                        landing = self.resolve(str(path), written[1:-1], quoted, paths)
                        if landing is None or not beneath(landing, backend):
                            continue  # a system, Qt or other layer's header
                        if landing not in seen:
                            seen.add(landing)
                            self._includes.append((path, written, Path(landing)))
        return self._includes


def real_tree():
    return Tree(SOURCE, load_compile_database(BUILD))


# ---- the README's table ------------------------------------------------------------

def read_table(root):
    """{feature: set of features it may use} from the README's table, and the
    problems met reading it."""
    readme = (root / "README.md").read_text()
    heading = "## Where the backend's features live"
    if heading not in readme:
        return {}, [f"README.md: no section \"{heading}\""]
    start = readme.index(heading)
    end = readme.find("\n## ", start + 1)
    lines = [line.strip() for line in readme[start:end if end >= 0 else None].splitlines()]
    # The section's first table: its run of lines that start with "|".
    first = next((i for i, line in enumerate(lines) if line.startswith("|")), len(lines))
    rows = []
    for line in lines[first:]:
        if not line.startswith("|"):
            break
        rows.append(line)
    if len(rows) < 2:
        return {}, ["README.md: the section holds no table of folders"]

    def cells(line):
        return [c.strip() for c in line.strip("|").split("|")]

    header = [c.lower() for c in cells(rows[0])]
    if "folder" not in header or "may use" not in header:
        return {}, [f"README.md: the table's header {rows[0]} has no \"folder\" or \"may use\" column"]
    folder_at, uses_at = header.index("folder"), header.index("may use")
    table, problems = {}, []
    for row in rows[2:]:
        row_cells = cells(row)
        if len(row_cells) != len(header):
            problems.append(f"README.md: the row {row} has {len(row_cells)} cells, the header {len(header)}")
            continue
        folder = re.fullmatch(r"`(\w+)/?`", row_cells[folder_at])
        if not folder:
            problems.append(f"README.md: the row {row} names no `folder/`")
            continue
        uses_cell = row_cells[uses_at]
        uses = set()
        if uses_cell not in ("—", "-", ""):
            for used in (u.strip() for u in uses_cell.split(",")):
                named = re.fullmatch(r"`(\w+)/?`", used)
                if not named:
                    problems.append(f"README.md: {folder.group(1)}'s \"may use\" cell {uses_cell!r} "
                                    "is not backticked folder names separated by commas, or —")
                    break
                uses.add(named.group(1))
        if folder.group(1) in table:
            problems.append(f"README.md: {folder.group(1)}/ has two rows")
        table[folder.group(1)] = uses
    return table, problems


# ---- the rules -------------------------------------------------------------------

def is_face(tree, path):
    return path.parent == tree.backend and path.name.startswith(FACE_PREFIX)


def internal_to(tree, path):
    """The feature whose internal/ folder holds the file, or None."""
    parts = path.relative_to(tree.backend).parts
    return parts[0] if len(parts) > 2 and parts[1] == "internal" else None


def include_problems(tree, may_use):
    problems = []
    for path, written, landing in tree.includes():
        f, g = tree.owner(path), tree.owner(landing)
        where = f"{tree.rel(path)}: #include {written} resolves to {tree.rel(landing)}"
        if landing.suffix in SOURCE_SUFFIXES:
            problems.append(f"{where}: an implementation file; include its header")
        elif internal_to(tree, landing) and internal_to(tree, landing) != f:
            problems.append(f"{where}: a header internal to {g}/, for {g}'s own files only")
        elif f is not None and g is None and is_face(tree, landing):
            if landing.name not in ROOT_FOR_A_REASON:
                problems.append(f"{where}: the face; a feature never includes it")
        elif f is not None and g is not None and g != f and g not in may_use.get(f, set()):
            allowed = ", ".join(sorted(may_use.get(f, ()))) or "none"
            problems.append(f"{where}: {f} may not use {g} (the README's table lets it use: {allowed})")
        elif f is None and not is_face(tree, path) and (g is not None or is_face(tree, landing)):
            if landing.name not in ROOT_FOR_A_REASON:
                problems.append(f"{where}: what the features share at the root reaches into "
                                f"{'the face' if g is None else g + '/'}")
    return problems


def root_problems(tree):
    users = {}
    for path, _, landing in tree.includes():
        if tree.owner(path) is not None and tree.owner(landing) is None:
            users.setdefault(landing.name, set()).add(tree.owner(path))
    problems = []
    root_files = sorted(p for p in tree.backend.iterdir() if p.is_file())
    shared = set()
    for path in root_files:
        if path.suffix not in HEADER_SUFFIXES or is_face(tree, path) and path.name not in ROOT_FOR_A_REASON:
            continue
        by = sorted(users.get(path.name, ()))
        if len(by) >= 2 or path.name in ROOT_FOR_A_REASON:
            shared.add(path.stem)
        else:
            problems.append(f"{tree.rel(path)}: a root header that "
                            f"{'only ' + by[0] if by else 'no feature'} includes; what one feature "
                            "uses lives in its folder, what none uses goes")
    for path in root_files:
        if path.suffix in SOURCE_SUFFIXES and not is_face(tree, path) and path.stem not in shared:
            problems.append(f"{tree.rel(path)}: a root .cpp that is neither the face's nor a shared "
                            "root header's own; feature code lives in its feature's folder")
    for name in ROOT_FOR_A_REASON:
        path, by = tree.backend / name, users.get(name, set())
        if not path.is_file():
            gone = "is not at the root"
        elif is_face(tree, path):
            gone = "no feature includes" if not by else None
        else:
            gone = f"{len(by)} features include" if len(by) >= 2 else None
        if gone:
            problems.append(f"ROOT_FOR_A_REASON names backend/{name}, which {gone}: drop it")
    return problems


def folder_problems(tree, table):
    problems = []
    listed = (tree.root / "CoreFolders.cmake").read_text()
    features = tree.features()
    folders = sorted({p.parent for p in tree.files if p.suffix in SOURCE_SUFFIXES} |
                     {tree.backend / f for f in features})
    for folder in folders:
        name = tree.rel(folder)
        if not re.search(rf"^\s*{re.escape(name)}\s*(#.*)?$", listed, re.M):
            problems.append(f"CoreFolders.cmake does not list {name}, so the build leaves out its sources")
    for feature in features:
        if feature not in table:
            problems.append(f"README.md: the table has no row for backend/{feature}/")
        if not (tree.root / "tests" / "unit" / "backend" / feature).is_dir():
            problems.append(f"backend/{feature}/ has no tests in tests/unit/backend/{feature}/")
    for feature, uses in sorted(table.items()):
        if feature not in features:
            problems.append(f"README.md: the table's row {feature}/ names no folder of backend/")
        for used in sorted(uses - set(features)):
            problems.append(f"README.md: {feature}/ may use {used}, which is no folder of backend/")
    return problems


def layout_problems(tree):
    table, problems = read_table(tree.root)
    return (problems + folder_problems(tree, table) + include_problems(tree, table)
            + root_problems(tree))


# ---- the tree as it is -----------------------------------------------------------

@pytest.fixture(scope="module")
def tree():
    return real_tree()


def test_the_readme_table_reads_as_folders_and_what_each_may_use(tree):
    _, problems = read_table(tree.root)
    assert not problems, "\n".join(problems)


def test_every_feature_folder_is_in_the_build_the_readme_and_has_its_tests(tree):
    table, _ = read_table(tree.root)
    problems = folder_problems(tree, table)
    assert not problems, "\n".join(problems)


def test_features_reach_only_the_features_they_may_use_and_never_the_face(tree):
    table, _ = read_table(tree.root)
    problems = include_problems(tree, table)
    assert not problems, "\n".join(problems)


def test_the_root_holds_only_the_face_and_what_features_share(tree):
    problems = root_problems(tree)
    assert not problems, "\n".join(problems)


# ---- faults planted in a copy ------------------------------------------------------

class Copy:
    """backend/, the README and CoreFolders.cmake copied beneath tmp, each
    feature's tests folder made, and the real tree's include paths moved there."""

    def __init__(self, tmp, real):
        self.root = Path(os.path.realpath(tmp))
        shutil.copytree(real.backend, self.root / "backend")
        for name in ("README.md", "CoreFolders.cmake"):
            shutil.copy(real.root / name, self.root / name)
        for feature in real.features():
            (self.root / "tests" / "unit" / "backend" / feature).mkdir(parents=True)
        # The backend's commands, each distinct set of include paths moved once.
        old, build, moved = str(real.root), os.path.realpath(BUILD), {}
        self.commands = {}
        for source, all_paths in real.commands.items():
            if beneath(source, str(real.backend)):
                for p in all_paths:
                    if p.groups not in moved:
                        moved[p.groups] = p.rebased(old, str(self.root), build)
                self.commands[str(self.root) + source[len(old):]] = [
                    moved[p.groups] for p in all_paths]
        self.tree = Tree(self.root, self.commands)
        self.table, _ = read_table(self.root)

    def write(self, rel, text):
        path = self.root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        self.refresh()
        return rel

    def refresh(self):
        self.tree = Tree(self.root, self.commands)

    def edit(self, rel, old, new):
        path = self.root / rel
        text = path.read_text()
        assert old in text, (rel, old)
        path.write_text(text.replace(old, new, 1))

    def headers(self, feature):
        return sorted(p.name for p in (self.root / "backend" / feature).glob("*.h"))

    def forbidden(self):
        """A feature, a feature it may not use and a header of that one."""
        for f in sorted(self.table):
            for g in sorted(self.table):
                if g != f and g not in self.table[f] and self.headers(g):
                    return f, g, self.headers(g)[0]
        pytest.skip("every feature may use every other")

    def allowed(self):
        """A feature, a feature it may use and includes, and a header of that one."""
        for path, _, landing in self.tree.includes():
            f, g = self.tree.owner(path), self.tree.owner(landing)
            if f and g and f != g and landing.parent.name == g:
                return f, g, landing.name
        pytest.skip("no feature includes another")

    def shared_root_header(self):
        for name in sorted(p.name for p in (self.root / "backend").glob("*.h")):
            if not name.startswith(FACE_PREFIX) and name not in ROOT_FOR_A_REASON:
                return name
        pytest.skip("no shared root header")

    def readme_row(self, feature):
        for line in (self.root / "README.md").read_text().splitlines():
            if re.match(rf"\|\s*`{feature}/`\s*\|", line):
                return line
        raise AssertionError(feature)

    def set_may_use(self, feature, text):
        """The feature's "may use" cell in the README's table set to text."""
        readme = (self.root / "README.md").read_text()
        header = next(line for line in readme.splitlines()
                      if re.match(r"\|\s*folder\s*\|", line))
        at = [c.strip() for c in header.strip("|").split("|")].index("may use")
        row = self.readme_row(feature)
        cells = row.strip("|").split("|")
        cells[at] = f" {text} "
        self.edit("README.md", row, "|" + "|".join(cells) + "|")


def plant_in(copy, text, feature=None):
    """A new source of a feature (by default one that may not use another)."""
    feature = feature or copy.forbidden()[0]
    return copy.write(f"backend/{feature}/PlantedFault.cpp", text)


def plant_other(copy, spell):
    f, g, header = copy.forbidden()
    return plant_in(copy, f"#include {spell(g, header)}\n", f), f"{f} may not use {g}"


def plant_internal(copy, from_face):
    f, g, header = copy.allowed()
    copy.write(f"backend/{g}/internal/PlantedPrivate.h", "#pragma once\n")
    spelled = f'#include "backend/{g}/internal/PlantedPrivate.h"\n'
    rel = (copy.write("backend/SystemBackendPlanted.cpp", spelled) if from_face
           else plant_in(copy, spelled, f))
    return rel, f"internal to {g}/"


def plant_cpp(copy):
    f = copy.forbidden()[0]
    own = sorted((copy.root / "backend" / f).glob("*.cpp"))[0].name
    return plant_in(copy, f'#include "{own}"\n', f), "an implementation file"


def plant_root_cpp(copy):
    return copy.write("backend/PlantedCounting.cpp", "int plantedCount() { return 1; }\n"), \
        "neither the face's nor a shared root header's own"


def plant_root_header_of_one(copy):
    f = copy.forbidden()[0]
    copy.write("backend/PlantedOnce.h", "#pragma once\n")
    copy.write("backend/PlantedOnce.cpp", '#include "backend/PlantedOnce.h"\n')
    plant_in(copy, '#include "backend/PlantedOnce.h"\n', f)
    return "backend/PlantedOnce.h", f"only {f} includes"


def plant_shared_reaching_up(copy):
    name = copy.shared_root_header()
    f, g, header = copy.forbidden()
    copy.write(f"backend/{name}", (copy.root / "backend" / name).read_text()
               + f'#include "{header}"\n')
    return f"backend/{name}", f"reaches into {g}/"


def plant_readme_row_missing(copy):
    f = sorted(copy.table)[0]
    copy.edit("README.md", copy.readme_row(f) + "\n", "")
    return "README.md", f"no row for backend/{f}/"


def plant_readme_may_use_changed(copy):
    f, g, _ = copy.allowed()
    copy.set_may_use(f, ", ".join(f"`{u}`" for u in sorted(copy.table[f] - {g})) or "—")
    return f"backend/{f}/", f"{f} may not use {g}"


def plant_readme_may_use_unknown(copy):
    f = sorted(copy.table)[0]
    copy.set_may_use(f, "`nosuchfeature`")
    return "README.md", "may use nosuchfeature, which is no folder"


def plant_readme_may_use_unparsed(copy):
    f = sorted(copy.table)[0]
    copy.set_may_use(f, "device and studies")
    return "README.md", "not backticked folder names"


def plant_core_folder_missing(copy):
    f = sorted(copy.table)[0]
    listed = copy.root / "CoreFolders.cmake"
    listed.write_text(re.sub(rf"^\s*backend/{f}\s*\n", "", listed.read_text(), flags=re.M))
    return "CoreFolders.cmake", f"does not list backend/{f}"


def plant_tests_missing(copy):
    f = sorted(copy.table)[0]
    (copy.root / "tests" / "unit" / "backend" / f).rmdir()
    return f"tests/unit/backend/{f}", f"backend/{f}/ has no tests"


def plant_new_folder(copy):
    copy.write("backend/planted/Planted.cpp", "int planted() { return 0; }\n")
    return "backend/planted", "no row for backend/planted/"


def plant_internal_cpp_folder(copy):
    f = copy.forbidden()[0]
    copy.write(f"backend/{f}/internal/more/Hidden.cpp", "int hidden() { return 0; }\n")
    return f"backend/{f}/internal/more", f"does not list backend/{f}/internal/more"


def plant_stale_reason(copy):
    names = [n for n in ROOT_FOR_A_REASON if (copy.root / "backend" / n).is_file()]
    if not names:
        pytest.skip("no root file is kept for a reason")
    (copy.root / "backend" / names[0]).unlink()
    (copy.root / "backend" / names[0]).with_suffix(".cpp").unlink(missing_ok=True)
    copy.refresh()
    return "ROOT_FOR_A_REASON", f"names backend/{names[0]}, which is not at the root"


PLANTS = {
    "bare face include": lambda c: (plant_in(c, '#include "SystemBackend.h"\n'), "the face"),
    "face include spelled in full": lambda c: (
        plant_in(c, '#include "backend/SystemBackend.h"\n'), "the face"),
    "upward face include": lambda c: (plant_in(c, '#include "../SystemBackend.h"\n'), "the face"),
    "angle face include": lambda c: (plant_in(c, "#include <SystemBackend.h>\n"), "the face"),
    "bare other-feature include": lambda c: plant_other(c, lambda g, h: f'"{h}"'),
    "other-feature include spelled in full": lambda c: plant_other(c, lambda g, h: f'"backend/{g}/{h}"'),
    "relative other-feature include": lambda c: plant_other(c, lambda g, h: f'"../{g}/{h}"'),
    "angle other-feature include": lambda c: plant_other(c, lambda g, h: f"<backend/{g}/{h}>"),
    "bare angle other-feature include": lambda c: plant_other(c, lambda g, h: f"<{h}>"),
    "detour through ..": lambda c: plant_other(c, lambda g, h: f'"backend/../backend/{g}/{h}"'),
    "detour through ./ and a sibling": lambda c: plant_other(c, lambda g, h: f'"./../{g}/./{h}"'),
    "internal header from a feature that may use its owner": lambda c: plant_internal(c, False),
    "internal header from the face": lambda c: plant_internal(c, True),
    ".cpp include": plant_cpp,
    "feature code in a root .cpp": plant_root_cpp,
    "root header used by one feature": plant_root_header_of_one,
    "shared root header reaching into a feature": plant_shared_reaching_up,
    "README row missing": plant_readme_row_missing,
    "README may use changed": plant_readme_may_use_changed,
    "README may use names no folder": plant_readme_may_use_unknown,
    "README may use not as names": plant_readme_may_use_unparsed,
    "folder missing from CoreFolders.cmake": plant_core_folder_missing,
    "feature tests folder missing": plant_tests_missing,
    "new feature folder nowhere listed": plant_new_folder,
    "internal folder of sources not built": plant_internal_cpp_folder,
    "reason kept for a root file that went": plant_stale_reason,
}


def test_the_unplanted_copy_passes(tree, tmp_path):
    copy = Copy(tmp_path, tree)
    assert layout_problems(copy.tree) == []


@pytest.mark.parametrize("kind", PLANTS)
def test_a_planted_fault_is_reported(tree, tmp_path, kind):
    copy = Copy(tmp_path, tree)
    planted, reason = PLANTS[kind](copy)
    problems = layout_problems(copy.tree)
    assert any(planted in p and reason in p for p in problems), (
        f"planted in {planted}, wanted a report with {reason!r}; got:\n" + "\n".join(problems))


# What the compiler would not take as a forbidden include is no fault either.
HARMLESS = {
    "commented out": "/* #include \"SystemBackend.h\"\n*/\n// #include \"SystemBackend.h\"\n",
    "in a string": 'const char* s = "\\n#include \\"SystemBackend.h\\"";\n',
    "in a raw string": 'const char* s = R"(\n#include "SystemBackend.h"\n)";\n',
    "a system header": "#include <QString>\n#include <vector>\n",
    "a header of no file": '#include "NoSuchHeader.h"\n',
    "a shared root header, bare": '#include "{shared}"\n',
}


@pytest.mark.parametrize("kind", HARMLESS)
def test_what_the_compiler_would_not_take_as_a_fault_is_none(tree, tmp_path, kind):
    copy = Copy(tmp_path, tree)
    plant_in(copy, HARMLESS[kind].replace("{shared}", copy.shared_root_header()))
    assert layout_problems(copy.tree) == []


def test_a_quoted_include_lands_first_in_the_file_s_own_folder(tree, tmp_path):
    copy = Copy(tmp_path, tree)
    f, g, header = copy.forbidden()
    # The own folder's namesake hides the other feature's header.
    copy.write(f"backend/{f}/{header}", "#pragma once\n")
    plant_in(copy, f'#include "{header}"\n', f)
    assert layout_problems(copy.tree) == []


def test_an_internal_header_serves_its_own_feature(tree, tmp_path):
    copy = Copy(tmp_path, tree)
    f = copy.forbidden()[0]
    copy.write(f"backend/{f}/internal/OwnState.h", "#pragma once\n")
    copy.write(f"backend/{f}/internal/OwnHelper.h", '#pragma once\n#include "OwnState.h"\n')
    plant_in(copy, f'#include "internal/OwnHelper.h"\n#include "backend/{f}/internal/OwnState.h"\n', f)
    assert layout_problems(copy.tree) == []
