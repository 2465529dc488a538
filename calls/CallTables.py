"""The call database's SQL, made from the one description of its tables (calls.json).

Each engine's folder holds templates of its scripts: schema.sql.j2 (the tables),
journal.sql.j2 (the change journal) and upgrade.sql.j2 (one numbered step of the
layout's upgrade). make-database renders them as it runs; the build renders them
into the program, which runs the same SQL.

Usage: CallTables.py OUTDIR   writes OUTDIR/ENGINE/{schema,journal}.sql and
                              OUTDIR/ENGINE/upgrade-N.sql for every step N.
"""
import json
import os
import sys

import jinja2

HERE = os.path.dirname(os.path.abspath(__file__))
ENGINES = ("sqlite", "postgresql")


def description():
    with open(os.path.join(HERE, "calls.json"), encoding="utf-8") as described:
        tables = json.load(described)
    for table in tables["tables"]:
        for column in table["columns"]:
            column.setdefault("since", 1)
            column.setdefault("required", False)
    return tables


def table(described, name):
    return next(each for each in described["tables"] if each["name"] == name)


def column_list(columns):
    return ", ".join(f'"{column["name"]}"' for column in columns)


def wrapped(text, width, indent):
    """A list of names cut into lines of at most width characters after the first line's start."""
    lines = [""]
    for word in text.split(" "):
        if lines[-1] and len(lines[-1]) + 1 + len(word) > width:
            lines.append(word)
        else:
            lines[-1] = f"{lines[-1]} {word}" if lines[-1] else word
    return ("\n" + " " * indent).join(lines)


def environment(engine):
    loader = jinja2.FileSystemLoader(os.path.join(HERE, engine))
    made = jinja2.Environment(loader=loader, trim_blocks=True, lstrip_blocks=True, keep_trailing_newline=True,
                              undefined=jinja2.StrictUndefined, autoescape=False)
    made.filters["names"] = column_list
    made.filters["wrapped"] = wrapped
    return made


def render(engine, script, step=None):
    """One script of an engine as text: "schema", "journal", or "upgrade" with its step.

    A step's scripts see the tables as that step leaves them: the columns of
    its version and of those before."""
    described = description()
    layout = step or described["version"]
    tables = [dict(each, columns=[column for column in each["columns"] if column["since"] <= layout])
              for each in described["tables"]]
    capitals = described["fold"]["capitals"]
    small = described["fold"]["small"]
    return environment(engine).get_template(f"{script}.sql.j2").render(
        tables=tables, calls=table({"tables": tables}, "Vse"), version=described["version"], step=layout,
        fold=list(zip(capitals, small)), capitals=capitals, small=small)


def call_columns():
    """The calls' columns as SQL names them, in the table's order."""
    return column_list(table(description(), "Vse")["columns"])


def steps():
    return range(1, description()["version"] + 1)


def write_all(folder):
    for engine in ENGINES:
        os.makedirs(os.path.join(folder, engine), exist_ok=True)
        scripts = {"schema": render(engine, "schema"), "journal": render(engine, "journal")}
        scripts.update({f"upgrade-{step}": render(engine, "upgrade", step=step) for step in steps()})
        for name, text in scripts.items():
            path = os.path.join(folder, engine, f"{name}.sql")
            # Written only when it changes, so that the build remakes only what uses it.
            try:
                with open(path, encoding="utf-8") as existing:
                    if existing.read() == text:
                        continue
            except FileNotFoundError:
                pass
            with open(path, "w", encoding="utf-8") as written:
                written.write(text)


if __name__ == "__main__":
    write_all(sys.argv[1])
