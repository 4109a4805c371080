#!/usr/bin/env python3
"""Makes the note and highlight exports the notes import tests read.

Google Keep: a Takeout zip made by zip, one JSON file per note in Takeout/Keep as Google writes
them (microsecond timestamps, checklists, labels, links, sharees, attachments beside the
notes), with macOS's __MACOSX litter added by hand; a loose folder of note files outside any
Takeout; and a Takeout whose Keep folder holds no note.
Kindle: "My Clippings.txt" as the devices write it (a byte-order mark on every title line,
CRLF line ends, ten equals signs between entries) in the device languages.
Evernote: .enex notebooks written as the desktop app writes them (ENML in CDATA, base64
resources in both alphabets, upper-case hashes, tasks), with a PNG made by ImageMagick and a
PDF by Ghostscript; damaged and hostile notebooks beside them.
Notion: a "Markdown & CSV" export as two part zips inside one zip (the same file in both),
with pages, databases, row pages and attachments; the HTML export; a renamed page.
Usage: make_notes_fixtures.py <folder>; every fixture is a file or folder directly inside it.
"""
import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys

OUT = sys.argv[1]


def write(root, name, data):
    full = os.path.join(root, name)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def zip_folder(source, target):
    subprocess.run(["zip", "-q", "-r", "-X", os.path.abspath(target), "."], cwd=source, check=True)


PNG = b""  # a picture by ImageMagick, made first


def keep_note(**fields):
    note = {"color": "DEFAULT", "isTrashed": False, "isPinned": False, "isArchived": False}
    note.update(fields)
    return json.dumps(note)


def keep(staging):
    root = os.path.join(staging, "keep")
    k = "Takeout/Keep/"
    write(root, "Takeout/archive_browser.html", "<html><body>Takeout</body></html>\n")
    # No title: the first words of the first line with anything in it. The timestamp as a
    # string with spaces around it still reads; the attachment is found by its stem.
    write(root, k + "Buy milk.json", keep_note(
        textContent="\n  \nBuy milk, eggs and bread for the weekend at the farmers market\n  second line  \n",
        createdTimestampUsec=" 1700000000000000 ", userEditedTimestampUsec=1700000100000000,
        isPinned=True, labels=[{"name": " Home   errands "}, {"name": "  "}],
        annotations=[{"title": "", "url": "https://example.org/a b"},
                     {"title": "Bread  recipe", "url": "javascript:alert(1)"}],
        sharees=[{"email": "owner@example.org", "isOwner": True}, {"email": "bo@example.org", "isOwner": False}],
        attachments=[{"filePath": "photo.jpg", "mimetype": "image/jpeg"},
                     {"filePath": "gone.png", "mimetype": "image/png"},
                     {"filePath": "menu.txt", "mimetype": "text/plain"}]))
    write(root, k + "PHOTO.JPEG", PNG)
    write(root, k + "menu.txt", "Soup of the day\n")
    # Two files of one note (one created time): only the one edited last is written.
    write(root, k + "Plan.json", keep_note(title="Plan", textContent="first draft",
                                           createdTimestampUsec=1690000000000000,
                                           userEditedTimestampUsec=1690000000000000))
    write(root, k + "Plan(1).json", keep_note(title="Plan", textContent="final plan",
                                              createdTimestampUsec=1690000000000000,
                                              userEditedTimestampUsec=1690000500000000))
    # A checklist only, archived, and a title that the warnings quote.
    write(root, k + "List.json", keep_note(
        listContent=[{"text": "  ", "isChecked": False}, {"text": " Eggs  and ham", "isChecked": True},
                     {"text": "Flour", "isChecked": False}],
        createdTimestampUsec=1680000000000000, isArchived=True))
    write(root, k + "Quoted.json", keep_note(title='Say "hi" \\ now', textContent="x",
                                             createdTimestampUsec=1670000000000000,
                                             attachments=[{"filePath": "missing.jpg", "mimetype": "image/jpeg"}]))
    # Created at 0: a key but no created time; the edited time stands in.
    write(root, k + "Zero.json", keep_note(title="Zero", textContent="z", createdTimestampUsec=0,
                                           userEditedTimestampUsec=1600000000000000))
    write(root, k + "Trashed.json", keep_note(title="Old", textContent="gone", isTrashed=True,
                                              createdTimestampUsec=1660000000000000))
    # Not notes: only timestamps; a float timestamp counts as none; a file that isn't JSON.
    write(root, k + "Stamps.json", json.dumps({"createdTimestampUsec": 1650000000000000}))
    write(root, k + "Float.json", json.dumps({"title": "Float", "createdTimestampUsec": 1.65e15}))
    write(root, k + "Broken.json", "{not json")
    write(root, k + "Labels.txt", "Home\n")
    write(root, k + "Buy milk.html", "<html></html>")
    write(root, "__MACOSX/Takeout/Keep/._Plan.json", "\x00\x05\x16\x07")
    zip_folder(root, os.path.join(OUT, "keep.zip"))

    loose = os.path.join(OUT, "keep-loose")
    write(loose, "a note.json", keep_note(title="Loose", textContent="outside any Takeout",
                                          userEditedTimestampUsec=1700000000000000))
    empty = os.path.join(staging, "keep-empty")
    write(empty, "Takeout/archive_browser.html", "<html></html>")
    write(empty, "Takeout/Keep/Note.html", "<html></html>")
    write(empty, "Takeout/Other/a.json", keep_note(title="Not Keep's", createdTimestampUsec=1))
    zip_folder(empty, os.path.join(OUT, "keep-empty.zip"))


SEPARATOR = "=========="

# One entry per device language: (title line, meta line, text).
CLIPPINGS = [
    ("The Quiet Sea (Ann Lee)",
     "- Your Highlight on page 12 | Location 180-182 | Added on Friday, January 5, 2024 10:30:00 AM",
     "The sea was quiet"),
    ("The Quiet Sea (Ann Lee)",
     "- Your Note on page 12 | Location 181 | Added on Friday, January 5, 2024 10:31:00 AM",
     "Remember  this"),
    ("The Quiet Sea (Ann Lee)",
     "- Your Bookmark on page 40 | Location 600 | Added on Saturday, January 6, 2024 9:00:00 PM", ""),
    ("Der Weg (Max Roth)",
     "- Ihre Markierung auf Seite 7 | Position 100-102 | Hinzugefügt am Freitag, 5. Januar 2024 10:30:00",
     "Ein langer Weg"),
    ("Le Chemin (Luc Blanc)",
     "- Votre surlignement sur la page 9 | emplacement 1095-102 | Ajouté le vendredi 5 janvier 2024 10:30:00",
     "Un long chemin"),
    ("El Camino (Ana Ruiz)",
     "- Tu subrayado en la página 3 | posición 55-58 | Añadido el viernes, 5 de enero de 2024 10:30:00",
     "Un largo camino"),
    ("La Strada (Gio Neri)",
     "- La tua evidenziazione a pagina 4 | posizione 60-61 | Aggiunto in data venerdì 5 gennaio 2024 10:30:00",
     "Una lunga strada"),
    ("O Caminho (Rui Sá)",
     "- Seu destaque na página 5 | posição 70-72 | Adicionado: sexta-feira, 5 de janeiro de 2024 10:30:00",
     "Um longo caminho"),
    ("Дорога (Иван Петров)",
     "- Ваш выделенный отрывок на странице 6 | место 80-81 | Добавлено: пятница, 5 января 2024 г. в 10:30:00",
     "Длинная дорога"),
    ("道 (山田太郎)",
     "- 12 ページ|位置No. 123-125のハイライト |作成日: 2024年1月5日金曜日 午前10:30:00",
     "長い道"),
    ("路 (李明)",
     "- 您在第 8 页（位置 #200-201）的标注 | 添加于 2024年1月5日星期五 下午3:00:00",
     "漫长的路"),
    ("The Quiet Sea (Ann Lee)", "no dash: this entry is counted as skipped", "lost"),
]


def clippings(entries, bom=True):
    out = []
    for title, meta, text in entries:
        out.append(("\ufeff" if bom else "") + title)
        out.append(meta)
        out.append("")
        out.extend(text.split("\n") if text else [""])
        out.append(SEPARATOR)
    return "\r\n".join(out) + "\r\n"


def kindle():
    folder = os.path.join(OUT, "kindle")
    write(folder, "documents/My Clippings.txt", clippings(CLIPPINGS))
    write(folder, "documents/Read me.txt", "Not clippings.\n")
    # Later, the device holds only newer entries: one highlight extended, one new.
    later = [
        ("The Quiet Sea (Ann Lee)",
         "- Your Highlight on page 12 | Location 180-183 | Added on Monday, January 8, 2024 8:00:00 AM",
         "The sea was quiet and grey"),
        ("The Quiet Sea (Ann Lee)",
         "- Your Highlight on page 50 | Location 700-701 | Added on Monday, January 8, 2024 8:05:00 AM",
         "A new line\nover two lines"),
    ]
    write(os.path.join(OUT, "kindle-later"), "My Clippings.txt", clippings(later))
    write(os.path.join(OUT, "kindle-none"), "notes.txt", "Shopping\n==========\nMilk\n")


def enex_resource(data, mime, name=None, urlsafe=False, split=True, raw=None):
    text = base64.b64encode(data).decode()
    if urlsafe:
        text = text.replace("+", "-").replace("/", "_")
    if split:
        text = "\n".join(text[i:i + 60] for i in range(0, len(text), 60))
    if raw is not None:
        text = raw
    attributes = "<resource-attributes><file-name>%s</file-name></resource-attributes>" % name if name else ""
    return "<resource><data encoding=\"base64\">%s</data><mime>%s</mime><width>8</width>%s</resource>" % (
        text, mime, attributes)


def enex(notes, root="en-export", doctype='<!DOCTYPE en-export SYSTEM "http://xml.evernote.com/pub/evernote-export4.dtd">'):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n%s\n<%s export-date="20240105T120000Z" application="Evernote">\n'
            '%s\n</%s>\n') % (doctype, root, "\n".join(notes), root)


def enml(body):
    return ('<![CDATA[<?xml version="1.0" encoding="UTF-8" standalone="no"?>\n'
            '<!DOCTYPE en-note SYSTEM "http://xml.evernote.com/pub/enml2.dtd">\n<en-note>%s</en-note>]]>' % body)


def made(command, target):
    subprocess.run(command, check=True)
    with open(target, "rb") as f:
        return f.read()


def evernote(staging):
    png_path = os.path.join(staging, "dot.png")
    png = made(["convert", "-size", "8x8", "xc:red", "png:" + png_path], png_path)
    ps = os.path.join(staging, "menu.ps")
    with open(ps, "w") as f:
        f.write("%!PS\n/Helvetica findfont 14 scalefont setfont 72 720 moveto (Soup of the day) show showpage\n")
    pdf_path = os.path.join(staging, "menu.pdf")
    pdf = made(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf_path, ps],
               pdf_path)
    png_hash, pdf_hash = hashlib.md5(png).hexdigest(), hashlib.md5(pdf).hexdigest()
    other = png + b"\x00second"
    other_hash = hashlib.md5(other).hexdigest()
    trip = (
        "<note><title>Trip  plan\n   to &custom; R&#243;me</title>"
        "<content>" + enml(
            '<div><en-todo checked="true"/>Book flights</div><div><en-todo CHECKED = "TRUE"></en-todo>Pack</div>'
            '<div><en-todo/>Visa</div>'
            '<ul><li style="--en-checked:true;"><div>Passport</div></li><li style="--en-checked:false;">Map</li></ul>'
            '<div style="--en-task-group:true;--en-id:G1;"><div>Tasks</div></div>'
            '<div>Photo: <en-media type="image/png" hash="%s"/></div>'
            '<div>Again: <en-media hash="%s" type="image/png"></en-media></div>'
            '<div>Other: <en-media hash="%s" type="image/png"/></div>'
            '<div>Missing: <en-media hash="00112233445566778899aabbccddeeff" type="image/png"/></div>'
            '<en-crypt hint="pin">U2VjcmV0</en-crypt>'
            '<div>stray \ue000 9 \ue001 mark</div><div>&nbsp;spaced&nbsp;</div><div></div><div></div><div></div>'
            '<div>End</div>' % (png_hash.upper(), png_hash, other_hash)) + "</content>"
        "<created>20240105T093000Z</created><updated>2024-01-05T11:30:00+01:00</updated>"
        "<tag>  </tag><tag>rome</tag><tag>rome</tag>"
        "<note-attributes><author>Ann  Lee</author><source-url> https://example.org/trip </source-url>"
        "<reminder-order>0</reminder-order><x/></note-attributes>"
        "<task><title>Call  hotel</title><taskGroupNoteLevelID>G1</taskGroupNoteLevelID><sortWeight>9</sortWeight>"
        "<taskStatus>COMPLETED</taskStatus><dueDate>20240110T093000Z</dueDate>"
        "<dueDateUIOption>date_time</dueDateUIOption><taskFlag>true</taskFlag></task>"
        "<task><title>Buy tickets</title><taskGroupNoteLevelID>G1</taskGroupNoteLevelID><sortWeight>10</sortWeight>"
        "<taskStatus>complete</taskStatus><dueDate>20240111T000000Z</dueDate></task>"
        "<task><title>Water plants</title></task><task><sortWeight>1</sortWeight></task>"
        + enex_resource(png, "image/png", urlsafe=True)
        + enex_resource(png, "image/png", "dot copy.png")
        + enex_resource(other, "image/png", "dot.png")
        + enex_resource(pdf, "application/pdf", "Menu card.pdf")
        + enex_resource(b"", "image/png", raw="")
        + enex_resource(b"", "image/png", raw="ab*cd")
        + "</note>")
    same = "<note><title>Same</title><content>%s</content></note>" % enml("<div>one</div>")
    same2 = "<note><title>Same</title><content>%s</content></note>" % enml("<div>two</div>")
    out = os.path.join(OUT, "evernote")
    write(out, "Travel.enex", enex([trip, same, same2]))
    write(out, "Work.ENEX", "\ufeff" + enex(["<note><title>Standup</title><content>%s</content>"
                                              "<created>2024-02-01T09:00:00Z</created></note>" % enml("<p>Daily</p>")]))
    write(out, "__MACOSX/._Travel.enex", "\x00\x05\x16\x07")
    write(out, ".hidden/Secret.enex", enex([same]))
    write(OUT, "evernote-hashes.json", json.dumps({"attachment-1.png": png_hash, "dot.png": other_hash,
                                                    "Menu card.pdf": pdf_hash}))

    good = enex(["<note><title>Kept</title><content>%s</content><created>20240101T000000Z</created></note>"
                 % enml("<div>kept</div>")])
    cut = good[:good.index("</en-export>")] + "<note><title>Cut off</title><content>"
    write(os.path.join(OUT, "evernote-one-damaged"), "a.enex", good)
    write(os.path.join(OUT, "evernote-one-damaged"), "b.enex", "<en-export><note></en-export>")
    write(os.path.join(OUT, "evernote-two-damaged"), "a.enex", cut)
    write(os.path.join(OUT, "evernote-two-damaged"), "b.enex",
          enex(["<note><title>Not in an export</title></note>"], root="notes"))
    write(os.path.join(OUT, "evernote-none"), "notes.txt", "Not an export\n")

    # Hostile: an external entity naming a file, entities nested ten deep, and a tag of 1 MB
    # that never closes inside the note's markup.
    lol = ['<!ENTITY lol0 "lol">'] + ['<!ENTITY lol%d "%s">' % (i, ("&lol%d;" % (i - 1)) * 10) for i in range(1, 11)]
    doctype = '<!DOCTYPE en-export [\n<!ENTITY xxe SYSTEM "file:///etc/passwd">\n%s\n]>' % "\n".join(lol)
    hostile = enex(["<note><title>A &xxe; B &lol10; C</title><content>%s</content></note>"
                    % enml("<div>x</div><div " + "a" * (1 << 20))], doctype=doctype)
    write(os.path.join(OUT, "evernote-hostile"), "Hostile.enex", hostile)

    # A task group that never closes around 20,000 lines: matching it goes past the work limits.
    tangled = '<div>before</div><div style="--en-task-group:true;">' + "<div>x</div>" * 20000
    write(os.path.join(OUT, "evernote-complex"), "Complex.enex", enex(
        ["<note><title>Tangled</title><content>%s</content></note>" % enml(tangled)]))

    # Many notes, each with a file, for runs killed part way through the notebook.
    many = []
    for n in range(600):
        data = ("note %d " % n).encode() * 2000
        many.append("<note><title>Note %d</title><content>%s</content><created>20240101T%02d%02d%02dZ</created>%s</note>"
                    % (n, enml("<div>body %d</div>" % n), n // 3600, n // 60 % 60, n % 60,
                       enex_resource(data, "application/octet-stream", "data %d.bin" % n)))
    write(os.path.join(OUT, "evernote-many"), "Many.enex", enex(many))


def notion_id(c):
    return c * 32


def notion():
    a, b, d, e, f, g = (notion_id(c) for c in "abdef1")
    export = "Export-3f2a9c1d-77e0-4b1a-9d5e-0123456789ab"
    long_ok = "Ideas%20" + a + ".md?" 
    long_ok += "x" * (2047 - len(long_ok))
    long_bad = long_ok + "x"
    pages = {
        "Ideas %s.md" % a: ("\n# Ideas for next year\n\n\nSee [Sub](Ideas%%20%s/Sub%%20%s.md), [sec](Ideas%%20%s/Sub%%20%s.md#Section), "
                            "[q](Ideas%%20%s/Sub%%20%s.md?pvs=4), [web](https://www.notion.so/team/Sub-%s?pvs=4), "
                            "[site](https://ann.notion.site/%s), [other](https://example.org/x), [mail](mailto:a@example.org), "
                            "[gone](Gone%%20%s.md), [old](My%%20(old)%%20notes%%20%s.md)\n"
                            % (a, b, a, b, a, b, b, b, notion_id("c"), d)),
        "Ideas %s/Sub %s.md" % (a, b): "# Sub\n\n[back](../Ideas%%20%s.md) and [climb](../../../x.md)\n" % a,
        "My (old) notes %s.md" % d: "Plain text\n",
        "Long %s.md" % notion_id("9"): "[ok](%s)\n[bad](%s)\n[broken](Ideas%%20%s.md\n)\n" % (long_ok, long_bad, a),
        "Notes %s.md" % notion_id("4"): "# Notes\n",
        "notes %s.md" % notion_id("5"): "# notes\n",
        "Report %s.md" % notion_id("6"): "# Report\n",
        "Report.md": "an attachment named like a page\n",
        "Assets %s.md" % notion_id("7"): "# Assets\n",
        "Assets/pic.png": PNG,
        "Tasks %s.csv" % e: "Name,Related\nMeeting,x\n",
        "Tasks %s_all.csv" % e: ("\ufeffName,Related,Notes\n"
                                 "Meeting,\"Ideas (Ideas%%20%s.md), Sub (Ideas%%20%s/Sub%%20%s.md)\",%s\n"
                                 " , ,\n"
                                 "Meeting,,a | b\n"
                                 "Lonely,,%s\n" % (a, a, b, "n" * 400, "m" * 400)),
        "Tasks %s/Meeting %s.md" % (e, f): "# Meeting\n\nfirst\n",
        "Tasks %s/Meeting %s.md" % (e, g): "# Meeting\n\nsecond\n",
        "Empty %s.csv" % notion_id("2"): "Name,Tags\n",
        "Blank %s.csv" % notion_id("3"): "\n , \n",
        "Tasks %s_ALL.csv" % notion_id("8"): "Name\nx\n",
    }
    staging = os.path.join(OUT, "notion-staging")
    os.makedirs(os.path.join(staging, "outer"))
    parts = [{}, {}]
    for n, (name, data) in enumerate(sorted(pages.items())):
        parts[n % 2][name] = data
    parts[1]["My (old) notes %s.md" % d] = "Plain text\n"  # in both parts: read once
    for i, files in enumerate(parts, 1):
        folder = os.path.join(staging, "part%d" % i)
        for name, data in files.items():
            write(folder, "%s-Part-%d/%s" % (export, i, name), data)
        write(folder, "__MACOSX/._x.md", "\x00")
        zip_folder(folder, os.path.join(staging, "outer", "%s-Part-%d.zip" % (export, i)))
    zip_folder(os.path.join(staging, "outer"), os.path.join(OUT, "notion.zip"))
    renamed = os.path.join(OUT, "notion-renamed")
    write(renamed, "Ideas, revised %s.md" % a, "# Ideas, revised\n")
    html = os.path.join(staging, "html")
    write(html, "Page %s.html" % a, "<html></html>")
    zip_folder(html, os.path.join(OUT, "notion-html.zip"))
    write(os.path.join(OUT, "notion-images"), "pic.png", PNG)
    shutil.rmtree(staging)


def main():
    global PNG
    staging = os.path.join(OUT, "staging")
    os.makedirs(staging)
    picture = os.path.join(staging, "blue.png")
    PNG = made(["convert", "-size", "8x8", "xc:blue", "png:" + picture], picture)
    keep(staging)
    kindle()
    evernote(staging)
    notion()
    shutil.rmtree(staging)


main()
