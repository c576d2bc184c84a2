#!/usr/bin/env python3
"""The interface font: a subset of the installed CJK face holding the characters the program's texts use.

  ui_font.py chars  OUT DIR...   write every character the texts under DIR use, one code point a line (hex);
                                 OUT is left untouched when the list is the same, so the subset is not remade
  ui_font.py subset CHARS SOURCE_FAMILY FAMILY OUT_REGULAR REGULAR_FILE OUT_BOLD BOLD_FILE
                                 cut both faces (found by family inside their collections) down to CHARS and
                                 rename them to FAMILY; outlines, metrics, hints and layout features stay as they are
"""
import os
import sys

TEXT_SUFFIXES = (".cpp", ".h", ".json", ".plist", ".txt", ".xml", ".desktop", ".ini")

# Small blocks that formatted values and system texts draw from even where no source spells them out.
ALWAYS = [
    range(0x20, 0x7F),  # printable ASCII
    range(0xA0, 0x100),  # Latin-1
    range(0x2000, 0x2070),  # General Punctuation
    range(0x2190, 0x2200),  # arrows
    range(0x3000, 0x3040),  # CJK Symbols and Punctuation
    range(0xFF01, 0xFF66),  # full-width and half-width forms
]


def shown(cp):
    # Controls, surrogates and the private use area (icon code points are drawn by the symbol font) never reach
    # the interface font.
    if cp < 0x20 or 0x7F <= cp < 0xA0:
        return False
    return not (0xD800 <= cp < 0xE000 or 0xE000 <= cp < 0xF900 or cp >= 0xF0000)


def collect(dirs):
    found = set()
    for r in ALWAYS:
        found.update(r)
    for top in dirs:
        for folder, subfolders, files in os.walk(top):
            subfolders.sort()
            for name in sorted(files):
                if not name.endswith(TEXT_SUFFIXES):
                    continue
                with open(os.path.join(folder, name), "rb") as f:
                    data = f.read()
                if data.isascii():
                    continue
                found.update(ord(c) for c in data.decode("utf-8", errors="ignore") if ord(c) > 0x7E)
    return sorted(cp for cp in found if shown(cp))


def write_chars(out, dirs):
    text = "".join("%04X\n" % cp for cp in collect(dirs))
    try:
        with open(out, encoding="ascii") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write(text)
    os.replace(tmp, out)


def family_of(font):
    names = font["name"]
    for name_id in (16, 1):
        record = names.getName(name_id, 3, 1, 0x409)
        if record is not None:
            return record.toUnicode()
    return None


def open_face(path, family):
    from fontTools.ttLib import TTCollection, TTFont

    with open(path, "rb") as f:
        is_collection = f.read(4) == b"ttcf"
    if not is_collection:
        font = TTFont(path)
        return font if family_of(font) == family else None
    count = len(TTCollection(path, lazy=True).fonts)
    for index in range(count):
        font = TTFont(path, fontNumber=index)
        if family_of(font) == family:
            return font
    return None


def rename(font, source_family, family):
    source_ps = source_family.replace(" ", "")
    target_ps = family.replace(" ", "")
    names = font["name"]
    kept = []
    for record in names.names:
        text = record.toUnicode()
        if record.nameID in (1, 3, 4, 6, 16, 18, 21):
            # A name that still said the source family would make this file answer for the full face too.
            if source_family in text:
                text = text.replace(source_family, family)
            elif source_ps.lower() in text.lower():
                at = text.lower().index(source_ps.lower())
                text = text[:at] + target_ps + text[at + len(source_ps) :]
            else:
                continue
            record.string = text
        kept.append(record)
    names.names = kept
    if "CFF " in font:
        cff = font["CFF "].cff
        cff.fontNames = [n.replace(n.split("-")[0], target_ps, 1) for n in cff.fontNames]
        top = cff.topDictIndex[0]
        for key in ("FullName", "FamilyName"):
            value = getattr(top, key, None)
            if isinstance(value, str) and source_family in value:
                setattr(top, key, value.replace(source_family, family))


def make_subset(chars_file, source_family, family, out, source):
    from fontTools import subset

    font = open_face(source, source_family)
    if font is None:
        sys.exit("no face of family %r in %s" % (source_family, source))
    with open(chars_file, encoding="ascii") as f:
        unicodes = [int(line, 16) for line in f if line.strip()]
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.name_legacy = True
    options.notdef_outline = True
    options.hinting = True
    options.legacy_kern = True
    options.prune_unicode_ranges = False
    options.glyph_names = False
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=unicodes)
    subsetter.subset(font)
    rename(font, source_family, family)
    tmp = out + ".tmp"
    font.save(tmp)
    os.replace(tmp, out)


def main(argv):
    if len(argv) >= 3 and argv[0] == "chars":
        write_chars(argv[1], argv[2:])
    elif len(argv) == 8 and argv[0] == "subset":
        chars, source_family, family = argv[1:4]
        for out, source in ((argv[4], argv[5]), (argv[6], argv[7])):
            make_subset(chars, source_family, family, out, source)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
