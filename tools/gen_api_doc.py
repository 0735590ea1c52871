"""Writes the API page (doc/index.html) from the VeskApp module itself.

Run with the built VeskApp.so importable:
    python3 gen_api_doc.py <output.html>
Every method of VeskPython with its signature and description, every signal, every attribute and
the Device fields come from the module's own docstrings, so the page cannot drift from the code.
"""

import html
import inspect
import sys

import VeskApp


def members(cls):
    methods, signals, attributes = [], [], []
    for name, value in sorted(vars(cls).items()):
        if name.startswith("_"):
            continue
        doc = inspect.getdoc(value) or ""
        if isinstance(value, property):
            (signals if doc.startswith("Signal ") else attributes).append((name, doc))
        elif callable(value):
            methods.append((name, doc))
    return methods, signals, attributes


def split_doc(doc):
    """(signature lines, description) of a method docstring."""
    lines = doc.splitlines()
    signatures = []
    while lines and lines[0].strip():
        signatures.append(lines.pop(0))
    return signatures, "\n".join(l for l in lines if l.strip())


def section(title, rows):
    out = [f"<h2>{html.escape(title)}</h2>", "<table>"]
    for first, second in rows:
        out.append(f"<tr><td><code>{first}</code></td><td>{second}</td></tr>")
    out.append("</table>")
    return "\n".join(out)


def main(path):
    methods, signals, attributes = members(VeskApp.VeskPython)
    method_rows = []
    for name, doc in methods:
        signatures, description = split_doc(doc)
        shown = "<br>".join(html.escape(s) for s in signatures) or html.escape(name)
        method_rows.append((shown, html.escape(description)))
    signal_rows = []
    for name, doc in signals:
        signatures, description = split_doc(doc[len("Signal "):])
        usage = (f"<code>cmd.{html.escape(name)}.connect(callable)</code>, <code>.disconnect(callable)</code>, "
                 f"<code>.emit(...)</code>")
        signal_rows.append(("<br>".join(html.escape(s) for s in signatures),
                            f"{html.escape(description)}<br>{usage}" if description else usage))
    attribute_rows = [(html.escape(name), html.escape(doc)) for name, doc in attributes]
    _, _, device_fields = members(VeskApp.Device)
    device_rows = [(html.escape(name), html.escape(doc)) for name, doc in device_fields]

    page = f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>VeskCapture Python API</title>
<style>
body {{ font-family: sans-serif; margin: 2em; max-width: 70em; }}
table {{ border-collapse: collapse; width: 100%; }}
td {{ border-bottom: 1px solid #ddd; padding: 4px 8px; vertical-align: top; }}
code {{ font-size: 90%; }}
</style></head><body>
<h1>VeskCapture Python API</h1>
<p>{html.escape(VeskApp.__doc__ or "")} Import it with <code>from VeskApp import cmd</code>.
Arguments are positional. Signals run connected Python callables on the main thread.</p>
{section(f"cmd operations ({len(method_rows)})", method_rows)}
{section(f"Signals ({len(signal_rows)})", signal_rows)}
{section("Attributes", attribute_rows)}
{section("VeskApp.Device fields", device_rows)}
</body></html>
"""
    with open(path, "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    main(sys.argv[1])
