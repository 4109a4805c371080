#!/usr/bin/env python3
"""Sums an Apple Health export.xml's day steps with xml.etree.ElementTree.iterparse, as a
script would: each source's records of a day added up, the largest source standing for the
day. Prints the number of days. Usage: apple_health_steps.py <export.xml>"""
import sys
import xml.etree.ElementTree as ET

sums = {}
for _, element in ET.iterparse(sys.argv[1], events=("end",)):
    if element.tag == "Record" and element.get("type") == "HKQuantityTypeIdentifierStepCount":
        key = (element.get("startDate", "")[:10], element.get("sourceName", ""))
        try:
            sums[key] = sums.get(key, 0.0) + float(element.get("value", ""))
        except ValueError:
            pass
    element.clear()
days = {}
for (day, _), steps in sums.items():
    days[day] = max(days.get(day, 0.0), steps)
print(len(days))
