#!/usr/bin/env python3
"""The work of reading a My Activity page, done with Python's re: the peer of the page import.

Splits the page at every activity cell, runs the five cell patterns on each cell, reads the
date of the body's last line with strptime, and prints how many activities had a link and a date.
Usage: youtube_page.py <watch-history.html>
"""
import html
import re
import sys
from datetime import datetime

HEADER = re.compile(r'(?s)class="header-cell[^"]*"[^>]*>\s*<p[^>]*>(.*?)<')
CAPTION = re.compile(r'(?s)<div class="content-cell[^"]*mdl-typography--caption">(.*?)</div>')
TAG = re.compile(r"(?s)<[^>]*>")
ANCHOR = re.compile(r'(?s)<a href="([^"]*)"[^>]*>(.*?)</a>')
BODY = re.compile(r'(?s)<div class="content-cell[^"]*mdl-typography--body-1">(.*?)</div>')

with open(sys.argv[1], encoding="utf-8") as f:
    page = f.read()
count = 0
for piece in page.split('<div class="outer-cell')[1:]:
    caption = CAPTION.search(piece)
    if caption and "google ads" in TAG.sub(" ", caption.group(1)).lower():
        continue
    body = BODY.search(piece)
    if not body:
        continue
    header = HEADER.search(piece)
    music = header is not None and html.unescape(header.group(1)).strip() == "YouTube Music"
    parts = body.group(1).split("<br>")
    link = ANCHOR.search(parts[0])
    if not link or len(parts) < 2:
        continue
    channel = ANCHOR.search(parts[1])
    try:
        when = datetime.strptime(html.unescape(parts[-1]).strip(), "%b %d, %Y, %I:%M:%S %p UTC")
    except ValueError:
        continue
    title = " ".join(html.unescape(link.group(2)).split())
    count += 1
print(count)
