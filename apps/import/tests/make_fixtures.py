#!/usr/bin/env python3
"""Makes the AI-chat exports the import tests read, in the layouts the services use.

JSON is written here, pictures by ImageMagick, PDFs by Ghostscript and zips by zip.
Usage: make_fixtures.py <folder>; every fixture is a file or folder directly inside it.
"""
import json
import os
import shutil
import subprocess
import sys

OUT = sys.argv[1]


def path(*parts):
    full = os.path.join(OUT, *parts)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    return full


def write_json(value, *parts):
    with open(path(*parts), "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False)


def write_text(text, *parts):
    with open(path(*parts), "w", encoding="utf-8") as f:
        f.write(text)


def picture(color, *parts):
    subprocess.run(["convert", "-size", "8x8", "xc:" + color, "png:" + path(*parts)], check=True)


def pdf(text, *parts):
    source = path(*parts) + ".ps"
    with open(source, "w") as f:
        f.write("%!PS\n/Helvetica findfont 14 scalefont setfont 72 720 moveto (" + text + ") show showpage\n")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                    "-sOutputFile=" + path(*parts), source], check=True)
    os.remove(source)


def zip_folder(folder, name, order=None):
    """Zips the folder's content (entries in `order` first, as zip keeps them) and removes it."""
    target = os.path.abspath(path(name))
    source = os.path.join(OUT, folder)
    names = order or []
    for root, _, files in os.walk(source):
        for file in sorted(files):
            rel = os.path.relpath(os.path.join(root, file), source)
            if rel not in names:
                names.append(rel)
    subprocess.run(["zip", "-q", "-X", target] + names, cwd=source, check=True)
    shutil.rmtree(source)


def node(parent, role, content, time, **message):
    body = {"author": {"role": role}, "content": content, "create_time": time}
    body.update(message)
    return {"parent": parent, "message": body}


def text(*parts):
    return {"content_type": "text", "parts": list(parts)}


T0 = 1736069412  # 2025-01-05 09:30:12 UTC


def chatgpt_conversation(cid, title, mapping, current=None, update=T0 + 100):
    out = {"conversation_id": cid, "title": title, "create_time": T0 + 0.9, "update_time": update,
           "mapping": mapping}
    if current:
        out["current_node"] = current
    return out


def simple(cid, title, question, answer, update=T0 + 100):
    return chatgpt_conversation(cid, title, {
        "root": {"parent": None, "message": None},
        "q": node("root", "user", text(question), T0),
        "a": node("q", "assistant", text(answer), T0 + 5, recipient="all"),
    }, update=update)


def chatgpt():
    regenerated = chatgpt_conversation("c-regen", "Where is Rome", {
        "root": {"parent": None, "message": None},
        "q": node("root", "user", text("Where is Rome?"), T0),
        "old": node("q", "assistant", text("An answer that was regenerated"), T0 + 1, recipient="all"),
        "new": node("q", "assistant", text("In Italy \ue200cite\ue202turn0search1\ue201 by the Tiber."), T0 + 2,
                    recipient="all",
                    metadata={"citations": [{"metadata": {"title": "Rome",
                                                          "url": "https://en.wikipedia.org/wiki/Rome?utm_source=chatgpt.com"}}]}),
    }, current="new")
    searched = chatgpt_conversation("c-search", "Weather", {
        "root": {"parent": None, "message": None},
        "q": node("root", "user", text("Weather in Rome?"), T0),
        "call": node("q", "assistant", {"content_type": "text", "parts": ['{"search_query": [{"q": "rome  weather"}]}']},
                     T0 + 1, recipient="web.run"),
        "page": node("call", "tool", {"content_type": "tether_quote", "title": " ", "domain": "weather.example",
                                      "url": "https://weather.example/rome"}, T0 + 2),
        "a": node("page", "assistant", text("Sunny, 18 degrees."), T0 + 3, recipient="all"),
    })
    pictures = chatgpt_conversation("c-pics", "A photo", {
        "root": {"parent": None, "message": None},
        "q": node("root", "user", {"content_type": "multimodal_text", "parts": [
            {"content_type": "image_asset_pointer", "asset_pointer": "file-service://file-abc"}, "What is this?"]},
            T0, metadata={"attachments": [{"name": "photo.png", "mime_type": "image/png"},
                                          {"name": "plan.pdf", "mime_type": "application/pdf"}]}),
        "a": node("q", "assistant", text("A red square."), T0 + 1, recipient="all"),
        "gen": node("a", "tool", {"content_type": "multimodal_text", "parts": [
            {"content_type": "image_asset_pointer", "asset_pointer": "sediment://file-abcd"},
            {"content_type": "image_asset_pointer", "asset_pointer": "sediment://file-missing"}]}, T0 + 2),
    })
    quiet = chatgpt_conversation("c-quiet", "Only system", {
        "root": {"parent": None, "message": None},
        "s": node("root", "system", text("You are helpful"), T0),
    })
    climbing = simple("c-climb", "../../../escape \\ me/..", "Hi", "Hello")
    long_title = simple("c-long", "L" * 1000, "Hi", "Hello")
    conversations = [regenerated, searched, pictures, quiet, {"title": "no mapping"}, climbing, long_title]
    write_json(conversations, "chatgpt-basic", "conversations.json")
    write_json({"id": "user-1", "email": "me@chatgpt.test"}, "chatgpt-basic", "user.json")
    picture("blue", "chatgpt-basic", "file-abcd.png")
    picture("red", "chatgpt-basic", "file-abc.png")
    pdf("Plan", "chatgpt-basic", "plan.pdf")
    zip_folder("chatgpt-basic", "chatgpt-basic.zip", order=["file-abcd.png", "file-abc.png"])

    # The export inside another zip, as some mail programs pass it on.
    os.makedirs(path("chatgpt-nested", "x"), exist_ok=True)
    shutil.copy(path("chatgpt-basic.zip"), path("chatgpt-nested", "chatgpt-basic.zip"))
    os.rmdir(path("chatgpt-nested", "x"))
    zip_folder("chatgpt-nested", "chatgpt-nested.zip")

    # The same export cut short, as an interrupted download leaves it.
    with open(path("chatgpt-basic.zip"), "rb") as f:
        whole = f.read()
    with open(path("chatgpt-cut.zip"), "wb") as f:
        f.write(whole[: len(whole) * 3 // 5])

    # Parts 000 and 002 of a split export; one conversation is in both, newer in 002.
    write_json([simple("p-a", "First part", "One", "Uno"), simple("p-dup", "Old title", "Dup", "Old", T0 + 200)],
               "chatgpt-parts", "conversations-000.json")
    write_json([simple("p-dup", "New title", "Dup", "New", T0 + 300), simple("p-b", "Third part", "Three", "Tre")],
               "chatgpt-parts", "conversations-002.json")
    write_json({"email": "me@chatgpt.test"}, "chatgpt-parts", "user.json")

    write_json([simple("m-a", "Listed", "One", "Uno")], "chatgpt-manifest", "conversations-000.json")
    write_json({"logical_files": {"conversations.json": {"files": ["conversations/conversations-000.json",
                                                                   "conversations/conversations-001.json"]}}},
               "chatgpt-manifest", "export_manifest.json")
    write_json({"logical_files": {}}, "chatgpt-manifest-only", "export_manifest.json")
    write_text("[]", "chatgpt-empty", "conversations.json")
    write_text('[{"conversation_id": "x", "mapping": {}}, {"title": "cut here', "chatgpt-malformed", "conversations.json")


def claude():
    conversations = [{
        "uuid": "k1", "name": "Plan", "created_at": "2025-01-05T09:00:00.000000Z",
        "updated_at": "2025-01-05T09:10:00Z", "account": {"uuid": "acc-1"},
        "chat_messages": [
            {"uuid": "m1", "parent_message_uuid": "00000000-0000-4000-8000-000000000000", "sender": "human",
             "created_at": "2025-01-05T09:00:00Z", "content": [{"type": "text", "text": "Make a plan"}],
             "attachments": [{"file_name": "notes.txt", "extracted_content": "pasted notes"}],
             "files": [{"file_name": "notes.txt"}, {"file_name": "map.png"}]},
            {"uuid": "m2", "parent_message_uuid": "m1", "sender": "assistant", "created_at": "2025-01-05T09:01:00Z",
             "content": [{"type": "tool_use", "name": "artifacts",
                          "input": {"id": "a1", "title": "Plan", "type": "text/markdown", "content": "# Step 1"}},
                         {"type": "text", "text": "Here it is."}]},
            {"uuid": "m3", "parent_message_uuid": "m2", "sender": "human", "created_at": "2025-01-05T09:02:00Z",
             "content": [{"type": "text", "text": "Add a step"}]},
            {"uuid": "m4", "parent_message_uuid": "m3", "sender": "assistant", "created_at": "2025-01-05T09:03:00Z",
             "content": [{"type": "tool_use", "name": "artifacts",
                          "input": {"id": "a1", "command": "update", "new_str": "# Step 2"}}]},
        ]}, {"uuid": "k2", "name": "Quiet", "chat_messages": [{"uuid": "x", "sender": "system", "text": "hidden"}]},
        {"no": "chat messages"}]
    write_json(conversations, "claude-export", "conversations.json")
    write_json([{"uuid": "acc-1", "email_address": "me@claude.test", "full_name": "Me"}], "claude-export", "users.json")
    write_json([{"uuid": "p1", "name": "../Trip", "description": "Rome trip", "prompt_template": "Be brief",
                 "created_at": "2025-01-01T10:00:00Z", "updated_at": "2025-01-02T10:00:00Z",
                 "creator": {"uuid": "acc-1"},
                 "docs": [{"filename": "itinerary.MD", "content": "Day 1: Forum", "created_at": "2025-01-01T11:00:00Z"}]}],
               "claude-export", "projects.json")
    write_json([{"conversations_memory": "Likes Rome", "account_uuid": "acc-1",
                 "project_memories": {"p1": "Trip in May", "p9unknown-project": "Another"}},
                {"path": "../../../notes/a/b/c/d/food.md", "content": "Likes pasta", "account_uuid": "acc-1"}],
               "claude-export", "memories.json")
    write_json({"data_files": [{"filename": "conversations-000.zip"}, {"filename": "projects-000.zip"},
                               {"filename": "users.json"}]}, "claude-manifest", "manifest.json")


def deepseek():
    conversations = [{
        "id": "d1", "title": "Tides", "inserted_at": "2025-01-05T09:00:00+00:00", "updated_at": "2025-01-05T09:05:00",
        "mapping": {
            "root": {"id": "root", "parent": None, "children": ["1"], "message": None},
            "1": {"id": "1", "parent": "root", "message": {"inserted_at": "2025-01-05T09:00:00", "files": [{"file_name": "tides.csv"}],
                                                          "fragments": [{"type": "REQUEST", "content": "Why tides?"}]}},
            "2": {"id": "2", "parent": "1", "message": {"inserted_at": "2025-01-05T09:01:00", "fragments": [
                {"type": "SEARCH", "results": [{"url": "https://tides.example", "title": ""}]},
                {"type": "THINK", "content": "hidden"}, {"type": "response", "content": "The moon."}]}},
            "3": {"id": "3", "parent": "1", "message": {"inserted_at": "2025-01-05T09:00:30", "fragments": [
                {"type": "RESPONSE", "content": "Regenerated away."}]}},
        }}, "not a conversation"]
    write_json(conversations, "deepseek", "conversations.json")
    write_json({"email": "", "mobile": "+15550100"}, "deepseek", "user.json")
    zip_folder("deepseek", "deepseek_data.zip")
    # An export whose messages have no fragments: only "inserted_at" tells it apart.
    write_json([{"id": "d2", "inserted_at": "2025-01-05T09:00:00Z", "mapping": {}}], "deepseek-plain", "conversations.json")


def grok():
    export = {"conversations": [
        {"conversation": {"title": "Greeting"},
         "responses": [{"response": {"sender": " Human ", "message": "Hello"}},
                       {"response": {"sender": "assistant", "message": "Hi!"}},
                       {"response": {"sender": "user", "message": "", "file_attachments": [{"assetId": "asset-1"}]}},
                       {"response": {"sender": "user", "message": "", "file_attachments": ["../../../x"]}}]},
        {"conversation": {"id": "g2", "title": "Branches", "create_time": {"$date": {"$numberLong": "1736069412000"}}},
         "responses": [{"response": {"_id": "r1", "sender": "human", "message": "Pick one",
                                     "create_time": {"$date": "2025-01-05T09:30:12Z"}}},
                       {"response": {"_id": "r2", "parent_response_id": "r1", "sender": "assistant",
                                     "message": "Older", "create_time": 1736069413}},
                       {"response": {"_id": "r3", "parent_response_id": "r1", "sender": "assistant",
                                     "message": "Newer", "create_time": "2025-01-05 09:31:00.5"}}]},
        {"conversation": {"id": "g3"}, "responses": "none"}]}
    write_json(export, "grok", "ttl", "30d", "export_data", "u", "prod-grok-backend.json")
    write_json({"user": {"profile": {"email": "  me@grok.test  "}}}, "grok", "ttl", "30d", "export_data", "u",
               "prod-mc-auth-mgmt-api.json")
    picture("green", "grok", "ttl", "30d", "export_data", "u", "prod-mc-asset-server", "asset-1", "content")
    zip_folder("grok", "grok.zip")
    write_json({"user": {"email": "me@grok.test"}}, "grok-account-only", "prod-mc-auth-mgmt-api.json")
    zip_folder("grok-account-only", "grok-account-only.zip")


def gemini():
    folder = ("gemini", "Takeout", "My Activity", "Gemini Apps")
    items = [{"header": "Gemini Apps", "title": "Prompted how tall is the Eiffel Tower",
              "time": "2025-01-05T09:30:12.345Z", "products": ["Gemini Apps"],
              "safeHtmlItem": [{"html": "<p>It is <b>330 m</b> tall.</p><pre><code class=\"language-json\">"
                                        "{&quot;m&quot;: 330}\n\n</code></pre>"}],
              "attachedFiles": ["tower.png", "../../secret.txt"]},
             {"header": "Gemini Apps", "title": "Prompted", "time": "2025-01-05T23:30:00Z"},
             {"header": "Gemini Apps", "title": "Used an app", "time": "2025-01-06T08:00:00Z"}]
    write_json(items, *folder, "MyActivity.json")
    cell = ('<div class="outer-cell mdl-cell mdl-cell--12-col mdl-shadow--2dp"><div class="mdl-grid">'
            '<div class="header-cell mdl-cell mdl-cell--12-col"><p class="mdl-typography--title">Gemini Apps<br></p></div>'
            '<div class="content-cell mdl-cell mdl-cell--6-col mdl-typography--body-1">Prompted&nbsp;{prompt}<br>'
            '{date}<br>{answer}</div><div class="content-cell mdl-cell mdl-cell--6-col mdl-typography--body-1 '
            'mdl-typography--text-right"></div></div></div>')
    html = ('<html><head><meta charset="utf-8"><title>My Activity</title></head><body><div class="mdl-grid">'
            + cell.format(prompt="how tall is the Eiffel Tower", date="5 Jan 2025, 09:30:12 GMT",
                          answer="<p>It is 330 m tall.</p>")
            + cell.format(prompt="what about Rome", date="5 Jan 2025, 10:00:00 GMT", answer="<p>Rome is old.</p>")
            + '<div class="outer-cell mdl-cell"><div class="header-cell mdl-cell"><p class="t">Gemini Apps<br></p></div>'
              '<div class="content-cell mdl-typography--body-1">Prompted&nbsp;no date here<br>soon</div></div>'
            + '<div class="outer-cell mdl-cell"><div class="header-cell mdl-cell"><p class="t">Search<br></p></div>'
              '<div class="content-cell mdl-typography--body-1">Searched&nbsp;x<br>5 Jan 2025, 10:00:00 GMT</div></div>'
            + '</div></body></html>')
    write_text(html, *folder, "MyActivity.html")
    picture("yellow", *folder, "tower.png")
    zip_folder("gemini", "gemini-takeout.zip")
    write_text("<html><body>Nothing here</body></html>", "gemini-other", "Takeout", "My Activity", "Search",
               "MyActivity.html")
    zip_folder("gemini-other", "gemini-other.zip")


chatgpt()
claude()
deepseek()
grok()
gemini()
