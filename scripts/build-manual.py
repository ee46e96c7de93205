#!/usr/bin/python3
"""Builds the user manual PDF from the Markdown chapters in docs/manual/.

Usage: /usr/bin/python3 scripts/build-manual.py [--force] [--out PATH]

Chapters are the files named NN-*.md (numbered chapters) and X-*.md (lettered appendices), in
name order; manual.json holds the title and edition, manual.css the print style, images/ the
pictures. A chapter holding the line <!-- guide-topics --> gets the in-app guide's topics
(docs/guide/topics.json, the help panel's own text) in its place. The PDF (with a cover, a table of contents and a bookmark outline) is written to
build/manual/Quorvel-Attorney-User-Manual.pdf. Nothing is done when no input changed since the
last build: a digest of every input is kept beside the output.

Debian's python3-markdown and weasyprint do the work; run this with Debian's own Python
(/usr/bin/python3), which is where those packages live.
"""

import argparse
import datetime
import hashlib
import html
import json
import logging
import os
import re
import sys
import tempfile
import xml.etree.ElementTree as etree
from pathlib import Path

try:
    import markdown
    import weasyprint
    from markdown.extensions import Extension
    from markdown.treeprocessors import Treeprocessor
except ImportError as missing:
    sys.exit(f"build-manual: {missing.name} is missing: run scripts/setup.sh, and run this script "
             "with Debian's /usr/bin/python3")

ROOT = Path(__file__).resolve().parent.parent
SOURCE = ROOT / "docs" / "manual"
GUIDE = ROOT / "docs" / "guide"
GUIDE_MARKER = "<!-- guide-topics -->"
DEFAULT_OUT = ROOT / "build" / "manual" / "Quorvel-Attorney-User-Manual.pdf"
CHAPTER_NAME = re.compile(r"^(\d\d|[A-Z])-[a-z0-9-]+\.md$")
MARKDOWN_EXTENSIONS = ["tables", "attr_list", "def_list", "sane_lists", "admonition"]


class BuildError(Exception):
    pass


def chapter_files():
    files = sorted(p for p in SOURCE.iterdir() if CHAPTER_NAME.match(p.name))
    # Numbered chapters first, then the lettered appendices.
    return [p for p in files if p.name[0].isdigit()] + [p for p in files if p.name[0].isalpha()]


def product_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", text)
    if not found:
        raise BuildError("CMakeLists.txt names no project VERSION")
    return found.group(1)


def input_digest(version):
    """Everything the PDF is made from, so that an unchanged manual is not built again."""
    digest = hashlib.sha256()
    digest.update(f"version={version}\n".encode())
    digest.update(f"weasyprint={weasyprint.__version__} markdown={markdown.__version__}\n".encode())
    paths = [Path(__file__).resolve()]
    paths += sorted(p for p in SOURCE.rglob("*") if p.is_file())
    paths += sorted(p for p in GUIDE.rglob("*") if p.is_file())
    for p in paths:
        digest.update(str(p.relative_to(ROOT)).encode() + b"\0")
        digest.update(p.read_bytes())
        digest.update(b"\0")
    return digest.hexdigest()


def placeholder_svg(caption, name):
    """A neutral frame that holds a figure's place until its screenshot is dropped in."""
    caption = html.escape(caption)
    name = html.escape(name)
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="1280" height="800"
  viewBox="0 0 1280 800">
  <rect x="8" y="8" width="1264" height="784" rx="18" fill="#f5f4f0" stroke="#c4850a"
    stroke-width="6" stroke-dasharray="28 18"/>
  <text x="640" y="370" text-anchor="middle" font-family="Inter" font-size="44"
    font-weight="600" fill="#1a3a5c">Screenshot to come</text>
  <text x="640" y="440" text-anchor="middle" font-family="Inter" font-size="32"
    fill="#2a2a2a">{caption}</text>
  <text x="640" y="500" text-anchor="middle" font-family="DejaVu Sans Mono" font-size="28"
    fill="#6b6a60">docs/manual/{name}</text>
</svg>
"""


# ---- the in-app guide as a chapter ---------------------------------------------------------

CALLOUT_KINDS = {"warning": "warning", "info": "note", "tip": "tip"}
MARKDOWN_SPECIALS = re.compile(r"([\\`*_\[\]{}])")
LINE_START = re.compile(r"^(\s*)([#>+-]|\d+\.)")


def guide_inline(text):
    """The guide's text as Markdown: its **bold** kept, everything else taken literally."""
    pieces = text.split("**")
    out = []
    for i, piece in enumerate(pieces):
        piece = MARKDOWN_SPECIALS.sub(r"\\\1", html.escape(piece, quote=False))
        out.append(f"**{piece}**" if i % 2 else piece)
    return LINE_START.sub(lambda m: m.group(1) + "\\" + m.group(2), "".join(out))


def guide_member(value, key, where):
    if not isinstance(value, dict) or key not in value:
        raise BuildError(f"docs/guide/topics.json: {where} has no {key}")
    return value[key]


def guide_block(block, where):
    kind = guide_member(block, "kind", where)
    lines = []
    title = block.get("title")
    if title:
        lines += [f"#### {guide_inline(title)}", ""]
    if kind == "text":
        lines.append(guide_inline(guide_member(block, "text", where)))
    elif kind in ("steps", "rules"):
        for number, item in enumerate(guide_member(block, "items", where), start=1):
            lines.append(f"{number}. {guide_inline(item)}" if kind == "steps" else f"- {guide_inline(item)}")
    elif kind == "fields":
        for item in guide_member(block, "items", where):
            name = guide_member(item, "name", where)
            lines += [f"**{guide_inline(name)}**", f": {guide_inline(guide_member(item, 'text', where))}", ""]
    elif kind == "callout":
        tone = guide_member(block, "tone", where)
        if tone not in CALLOUT_KINDS:
            raise BuildError(f"docs/guide/topics.json: {where} has an unknown tone {tone!r}")
        lines += [f"!!! {CALLOUT_KINDS[tone]}", "    " + guide_inline(guide_member(block, "text", where))]
    else:
        raise BuildError(f"docs/guide/topics.json: {where} has an unknown kind {kind!r}")
    return "\n".join(lines).rstrip() + "\n"


def guide_markdown():
    """The guide's topics, in the panel's order: a numbered section each, its own sections below,
    and links to the related topics."""
    try:
        topics = json.loads((GUIDE / "topics.json").read_text(encoding="utf-8"))["topics"]
    except (OSError, ValueError, KeyError, TypeError) as e:
        raise BuildError(f"docs/guide/topics.json cannot be read: {e}") from e
    titles = {t.get("key"): t.get("title") for t in topics if isinstance(t, dict)}
    parts = []
    for t, topic in enumerate(topics):
        where = f"topics[{t}]"
        key = guide_member(topic, "key", where)
        parts.append(f"## {guide_inline(guide_member(topic, 'title', where))} {{#guide-{key}}}\n")
        parts.append(f"*{guide_inline(guide_member(topic, 'summary', where))}*\n")
        for s, section in enumerate(guide_member(topic, "sections", where)):
            at = f"{where}.sections[{s}]"
            sid = guide_member(section, "id", at)
            parts.append(f"### {guide_inline(guide_member(section, 'title', at))} {{#guide-{key}-{sid}}}\n")
            for b, block in enumerate(guide_member(section, "blocks", at)):
                parts.append(guide_block(block, f"{at}.blocks[{b}]"))
        related = guide_member(topic, "related", where)
        if related:
            for r in related:
                if r not in titles:
                    raise BuildError(f"docs/guide/topics.json: {where} relates to unknown {r!r}")
            links = ", ".join(f"[{guide_inline(titles[r])}](#guide-{r})" for r in related)
            parts.append(f"**Related:** {links}\n{{: .guide-related}}\n")
        checked = str(guide_member(topic, "lastChecked", where))
        shown = re.sub(r"^(\d{4})-(\d{2})-(\d{2})$", r"\2/\3/\1", checked)
        parts.append(f"Guide last checked {guide_inline(shown)}\n{{: .guide-checked}}\n")
    return "\n".join(parts)


def chapter_text(path):
    text = path.read_text(encoding="utf-8")
    if GUIDE_MARKER in text:
        text = text.replace(GUIDE_MARKER, guide_markdown())
    return text


class ManualTree(Treeprocessor):
    """Numbers a chapter's headings, gives them ids, and turns lone images into figures."""

    def __init__(self, md, chapter):
        super().__init__(md)
        self.chapter = chapter

    def run(self, root):
        chapter = self.chapter
        section = 0
        sub = 0
        for el in root.iter():
            if el.tag in ("h1", "h2", "h3"):
                if el.tag == "h1":
                    label = chapter["label"]
                    anchor = f"ch-{chapter['key']}"
                elif el.tag == "h2":
                    section += 1
                    sub = 0
                    label = f"{chapter['label']}.{section}"
                    anchor = f"ch-{chapter['key']}-{section}"
                else:
                    sub += 1
                    label = None
                    anchor = f"ch-{chapter['key']}-{section}-{sub}"
                el.set("id", el.get("id") or anchor)
                title = "".join(el.itertext()).strip()
                if label:
                    number = etree.Element("span", {"class": "num"})
                    number.text = label
                    number.tail = " " + (el.text or "")
                    el.text = None
                    el.insert(0, number)
                if el.tag == "h1" and chapter["title"] is None:
                    chapter["title"] = title
                if el.tag in ("h1", "h2"):
                    chapter["entries"].append((el.tag, el.get("id"), label, title))
        for parent in root.iter():
            for i, child in enumerate(list(parent)):
                if child.tag == "p" and len(child) == 1 and child[0].tag == "img":
                    if (child.text or "").strip() or (child[0].tail or "").strip():
                        continue
                    parent[i] = self.figure(child[0])

    def figure(self, img):
        src = img.get("src", "")
        caption = img.get("alt", "")
        classes = (img.get("class") or "").split()
        figure = etree.Element("figure", {"class": " ".join(classes)})
        if not (SOURCE / src).is_file():
            if "pending" not in classes:
                raise BuildError(f"{self.chapter['file']}: picture {src} is missing")
            src = self.chapter["placeholder"](caption, src)
        image = etree.SubElement(figure, "img", {"src": src, "alt": caption})
        image.tail = None
        text = etree.SubElement(figure, "figcaption")
        text.text = caption
        return figure


class ManualExtension(Extension):
    def __init__(self, chapter):
        super().__init__()
        self.chapter = chapter

    def extendMarkdown(self, md):
        # After the inline patterns, so that images and headings are already elements.
        md.treeprocessors.register(ManualTree(md, self.chapter), "qrv-manual", 5)


def render_chapters(placeholder):
    chapters = []
    appendix = 0
    number = 0
    for path in chapter_files():
        if path.name[0].isdigit():
            number += 1
            label = str(number)
            kind = "chapter"
        else:
            appendix += 1
            label = chr(ord("A") + appendix - 1)
            kind = "appendix"
        chapter = {
            "file": path.name,
            "key": label.lower(),
            "label": label,
            "kind": kind,
            "title": None,
            "entries": [],
            "placeholder": placeholder,
        }
        body = markdown.markdown(
            chapter_text(path),
            extensions=MARKDOWN_EXTENSIONS + [ManualExtension(chapter)],
            output_format="html",
        )
        if chapter["title"] is None:
            raise BuildError(f"{path.name} has no level-one heading")
        chapter["html"] = body
        chapters.append(chapter)
    if not chapters:
        raise BuildError(f"no chapters in {SOURCE}")
    return chapters


def contents(chapters):
    rows = []
    for chapter in chapters:
        for tag, anchor, label, title in chapter["entries"]:
            level = "toc-chapter" if tag == "h1" else "toc-section"
            if tag == "h1" and chapter["kind"] == "appendix":
                label = f"Appendix {label}"
            rows.append(
                f'<li class="{level}"><a href="#{anchor}"><span class="num">'
                f'{html.escape(label)}</span> {html.escape(title)}</a></li>'
            )
    return "\n".join(rows)


INTERNAL_LINK = re.compile(r'(<a href="#([^"]+)">.*?</a>)', re.S)


def with_page_numbers(body, pages):
    """Writes the page after each cross-reference. The numbers go in as text, not as CSS
    counters: a counter resolved after layout would overprint the space that follows it."""
    return INTERNAL_LINK.sub(
        lambda m: f'{m.group(1)}<span class="pageref"> (page {pages.get(m.group(2), "00")})</span>',
        body,
    )


def document(meta, version, chapters, pages):
    esc = html.escape
    parts = [
        "<!doctype html>",
        '<html lang="en"><head><meta charset="utf-8">',
        f"<title>{esc(meta['title'])} — {esc(meta['subtitle'])}</title>",
        f'<meta name="author" content="{esc(meta["author"])}">',
        f'<meta name="description" content="{esc(meta["description"])}">',
        f'<meta name="dcterms.created" content="{esc(meta["date"])}">',
        f'<meta name="dcterms.modified" content="{esc(meta["date"])}">',
        '<link rel="stylesheet" href="manual.css">',
        "</head><body>",
        '<section class="cover">',
        '<img class="cover-logo" src="images/quorvel-wordmark-dark.png" alt="Quorvel">',
        f'<p class="cover-title">{esc(meta["title"])}</p>',
        f'<p class="cover-subtitle">{esc(meta["subtitle"])}</p>',
        f'<p class="cover-audience">{esc(meta["audience"])}</p>',
        f'<p class="cover-edition">For version {esc(version)} · {esc(meta["edition"])}</p>',
        "</section>",
        '<section class="contents"><h1 class="contents-title">Contents</h1><ul>',
        contents(chapters),
        "</ul></section>",
    ]
    for chapter in chapters:
        body = with_page_numbers(chapter["html"], pages)
        parts.append(f'<section class="{chapter["kind"]}">{body}</section>')
    parts.append("</body></html>")
    return "\n".join(parts)


def main():
    parser = argparse.ArgumentParser(description="Build the user manual PDF.")
    parser.add_argument("--out", type=Path, default=DEFAULT_OUT)
    parser.add_argument("--force", action="store_true", help="build even when nothing changed")
    args = parser.parse_args()
    out = args.out.resolve()
    stamp = out.with_name(out.name + ".inputs")

    version = product_version()
    digest = input_digest(version)
    if not args.force and out.is_file() and stamp.is_file():
        if stamp.read_text().strip() == digest:
            return 0

    meta = json.loads((SOURCE / "manual.json").read_text(encoding="utf-8"))
    placeholders = out.parent / "placeholders"
    placeholders.mkdir(parents=True, exist_ok=True)
    for stale in placeholders.glob("*.svg"):
        stale.unlink()

    def placeholder(caption, name):
        target = placeholders / (Path(name).stem + ".svg")
        target.write_text(placeholder_svg(caption, name), encoding="utf-8")
        return target.as_uri()

    chapters = render_chapters(placeholder)
    pages = {}
    page = document(meta, version, chapters, pages)
    anchors = set(re.findall(r'id="([^"]+)"', page))
    broken = sorted({t for t in re.findall(r'href="#([^"]+)"', page) if t not in anchors})
    if broken:
        raise BuildError("links to missing sections: " + ", ".join("#" + t for t in broken))

    # Font subsets carry a modification time; a fixed one keeps the PDF the same from one build
    # to the next.
    os.environ["SOURCE_DATE_EPOCH"] = str(int(datetime.datetime.fromisoformat(
        meta["date"]).replace(tzinfo=datetime.timezone.utc).timestamp()))
    logging.getLogger("weasyprint").addHandler(logging.StreamHandler(sys.stderr))
    logging.getLogger("weasyprint").setLevel(logging.WARNING)
    # Lay out, note on which page each section landed, and lay out again with those numbers in
    # the cross-references, until they no longer move (the first guess is two digits wide).
    for _ in range(4):
        rendered = weasyprint.HTML(string=page, base_url=str(SOURCE) + "/").render(
            optimize_size=("fonts", "images")
        )
        found = {}
        for number, laid_out in enumerate(rendered.pages, start=1):
            for anchor in laid_out.anchors:
                found.setdefault(anchor, number)
        if found == pages:
            break
        pages = found
        page = document(meta, version, chapters, pages)
    else:
        raise BuildError("cross-reference page numbers do not settle")
    (out.parent / "manual.html").write_text(page, encoding="utf-8")
    # A fixed identifier from the inputs: the same sources give the same file.
    data = rendered.write_pdf(identifier=digest[:32].encode())

    handle, temp = tempfile.mkstemp(dir=out.parent, prefix=".manual-", suffix=".pdf")
    try:
        with os.fdopen(handle, "wb") as f:
            f.write(data)
        os.chmod(temp, 0o644)
        os.replace(temp, out)
    except BaseException:
        os.unlink(temp)
        raise
    stamp.write_text(digest + "\n")
    print(f"manual: {out.relative_to(ROOT) if out.is_relative_to(ROOT) else out} "
          f"({len(rendered.pages)} pages, {len(data) / 1e6:.1f} MB)")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BuildError as e:
        print(f"build-manual: {e}", file=sys.stderr)
        sys.exit(1)
