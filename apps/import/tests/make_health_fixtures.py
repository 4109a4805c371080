#!/usr/bin/env python3
"""Makes the health exports the health import tests read.

Apple Health: export.xml as the phone writes it (XML declaration, DOCTYPE with its internal
subset, records, correlations, workouts with statistics, activity summaries), checked by
xmllint, zipped by zip beside an export_cda.xml that is not even XML and a route file; the
unzipped folder; a truncated export.xml and an entity bomb that xmllint rejects; a cut zip;
an export of 1970 records only; a folder whose only XML is something else.
Usage: make_health_fixtures.py <folder>; every fixture is a file or folder directly inside it.
"""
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


def xmllint_accepts(path):
    return subprocess.run(["xmllint", "--noout", "--nonet", path], capture_output=True).returncode == 0


APPLE_HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE HealthData [
<!-- HealthKit Export Version: 13 -->
<!ELEMENT HealthData (ExportDate,Me,(Record|Correlation|Workout|ActivitySummary|ClinicalRecord)*)>
<!ATTLIST HealthData
  locale CDATA #REQUIRED
>
<!ELEMENT ExportDate EMPTY>
<!ATTLIST ExportDate
  value CDATA #REQUIRED
>
<!ELEMENT Me EMPTY>
<!ATTLIST Me
  HKCharacteristicTypeIdentifierDateOfBirth CDATA #REQUIRED
>
<!ELEMENT Record ((MetadataEntry|HeartRateVariabilityMetadataList)*)>
<!ATTLIST Record
  type CDATA #REQUIRED
  unit CDATA #IMPLIED
  value CDATA #IMPLIED
  sourceName CDATA #REQUIRED
  sourceVersion CDATA #IMPLIED
  device CDATA #IMPLIED
  creationDate CDATA #IMPLIED
  startDate CDATA #REQUIRED
  endDate CDATA #REQUIRED
>
<!ELEMENT MetadataEntry EMPTY>
<!ATTLIST MetadataEntry
  key CDATA #REQUIRED
  value CDATA #REQUIRED
>
<!ELEMENT Correlation ((MetadataEntry|Record)*)>
<!ATTLIST Correlation
  type CDATA #REQUIRED
  sourceName CDATA #REQUIRED
  startDate CDATA #REQUIRED
  endDate CDATA #REQUIRED
>
<!ELEMENT Workout ((MetadataEntry|WorkoutEvent|WorkoutStatistics|WorkoutRoute|Record)*)>
<!ATTLIST Workout
  workoutActivityType CDATA #REQUIRED
  duration CDATA #IMPLIED
  durationUnit CDATA #IMPLIED
  totalDistance CDATA #IMPLIED
  totalDistanceUnit CDATA #IMPLIED
  totalEnergyBurned CDATA #IMPLIED
  totalEnergyBurnedUnit CDATA #IMPLIED
  sourceName CDATA #REQUIRED
  startDate CDATA #REQUIRED
  endDate CDATA #REQUIRED
>
<!ELEMENT WorkoutEvent EMPTY>
<!ATTLIST WorkoutEvent
  type CDATA #REQUIRED
  date CDATA #REQUIRED
>
<!ELEMENT WorkoutStatistics EMPTY>
<!ATTLIST WorkoutStatistics
  type CDATA #REQUIRED
  startDate CDATA #REQUIRED
  endDate CDATA #REQUIRED
  average CDATA #IMPLIED
  sum CDATA #IMPLIED
  unit CDATA #IMPLIED
>
<!ELEMENT WorkoutRoute ((MetadataEntry|FileReference)*)>
<!ATTLIST WorkoutRoute
  sourceName CDATA #REQUIRED
  startDate CDATA #REQUIRED
  endDate CDATA #REQUIRED
>
<!ELEMENT FileReference EMPTY>
<!ATTLIST FileReference
  path CDATA #REQUIRED
>
<!ELEMENT ActivitySummary EMPTY>
<!ATTLIST ActivitySummary
  dateComponents CDATA #IMPLIED
  activeEnergyBurned CDATA #IMPLIED
  appleExerciseTime CDATA #IMPLIED
>
]>
<HealthData locale="en_US">
 <ExportDate value="2024-03-20 10:00:00 +0100"/>
 <Me HKCharacteristicTypeIdentifierDateOfBirth="1990-01-01"/>
"""


def rec(kind, value, source, start, end, unit=None):
    unit_attr = f' unit="{unit}"' if unit else ""
    return (f' <Record type="{kind}" sourceName="{source}"{unit_attr} creationDate="{end}" '
            f'startDate="{start}" endDate="{end}" value="{value}"/>\n')


def apple_body():
    q = "HKQuantityTypeIdentifier"
    out = []
    # 7 March: the phone walks 6,000 steps in three records, the watch 9,000 in two.
    for hour in (8, 12, 18):
        out.append(rec(q + "StepCount", 2000, "Ann’s iPhone", f"2024-03-07 {hour:02}:00:00 +0100",
                       f"2024-03-07 {hour:02}:30:00 +0100", "count"))
    for hour in (9, 17):
        out.append(rec(q + "StepCount", 4500, "Ann’s Apple Watch", f"2024-03-07 {hour:02}:00:00 +0100",
                       f"2024-03-07 {hour:02}:45:00 +0100", "count"))
    out.append(rec(q + "DistanceWalkingRunning", "4.2", "Ann’s Apple Watch", "2024-03-07 09:00:00 +0100",
                   "2024-03-07 09:45:00 +0100", "km"))
    out.append(rec(q + "ActiveEnergyBurned", "1673.6", "Ann’s Apple Watch", "2024-03-07 09:00:00 +0100",
                   "2024-03-07 09:45:00 +0100", "kJ"))
    out.append(rec(q + "FlightsClimbed", 3, "Ann’s iPhone", "2024-03-07 10:00:00 +0100",
                   "2024-03-07 10:01:00 +0100", "count"))
    out.append(rec(q + "AppleExerciseTime", 50, "Ann’s Apple Watch", "2024-03-07 09:00:00 +0100",
                   "2024-03-07 09:50:00 +0100", "min"))
    out.append(rec(q + "HeartRate", 60, "Ann’s Apple Watch", "2024-03-07 09:00:00 +0100",
                   "2024-03-07 09:00:00 +0100", "count/min"))
    out.append(rec(q + "HeartRate", 71, "Polar", "2024-03-07 09:10:00 +0100", "2024-03-07 09:10:00 +0100",
                   "count/min"))
    out.append(rec(q + "HeartRate", 0, "Polar", "2024-03-07 09:20:00 +0100", "2024-03-07 09:20:00 +0100",
                   "count/min"))
    out.append(rec(q + "RestingHeartRate", 52, "Ann’s Apple Watch", "2024-03-07 00:00:00 +0100",
                   "2024-03-07 23:59:00 +0100", "count/min"))
    out.append(rec(q + "BodyMass", 150, "Scale", "2024-03-07 07:00:00 +0100", "2024-03-07 07:00:00 +0100", "lb"))
    # The night before 7 March, told by the watch and by the phone: 450 minutes once.
    sleep = "HKCategoryTypeIdentifierSleepAnalysis"
    out.append(rec(sleep, "HKCategoryValueSleepAnalysisInBed", "Ann’s iPhone", "2024-03-06 23:00:00 +0100",
                   "2024-03-07 07:30:00 +0100"))
    out.append(rec(sleep, "HKCategoryValueSleepAnalysisAsleepCore", "Ann’s Apple Watch",
                   "2024-03-06 23:30:00 +0100", "2024-03-07 07:00:00 +0100"))
    out.append(rec(sleep, "HKCategoryValueSleepAnalysisAsleepUnspecified", "Ann’s iPhone",
                   "2024-03-06 23:30:00 +0100", "2024-03-07 07:00:00 +0100"))
    # A blood pressure reading: its records are not the day's.
    out.append(' <Correlation type="HKCorrelationTypeIdentifierBloodPressure" sourceName="Cuff" '
               'startDate="2024-03-07 08:00:00 +0100" endDate="2024-03-07 08:00:00 +0100">\n')
    out.append(rec(q + "HeartRate", 200, "Cuff", "2024-03-07 08:00:00 +0100", "2024-03-07 08:00:00 +0100",
                   "count/min"))
    out.append(" </Correlation>\n")
    out.append(' <ActivitySummary dateComponents="2024-03-07" activeEnergyBurned="400" appleExerciseTime="45"/>\n')
    # 8 March: only a summary's exercise, and one closed by an end tag that counts for nothing.
    out.append(' <ActivitySummary dateComponents="2024-03-08" appleExerciseTime="30"/>\n')
    out.append(' <ActivitySummary dateComponents="2024-03-09" appleExerciseTime="99"></ActivitySummary>\n')
    # A record of 1970 is nobody's day.
    out.append(rec(q + "StepCount", 100, "Old", "1970-01-01 00:00:00 +0000", "1970-01-01 00:10:00 +0000", "count"))
    # Workouts: an open one with statistics and a record inside, an empty-element one, one without a start.
    out.append(' <Workout workoutActivityType="HKWorkoutActivityTypeRunning" duration="31.5" durationUnit="min" '
               'totalDistance="5" sourceName="Ann’s Apple Watch" startDate="2024-03-07 07:45:00 +0100" '
               'endDate="2024-03-07 08:16:30 +0100">\n')
    out.append('  <WorkoutEvent type="HKWorkoutEventTypeSegment" date="2024-03-07 07:50:00 +0100"/>\n')
    out.append('  <WorkoutStatistics type="HKQuantityTypeIdentifierDistanceWalkingRunning" '
               'startDate="2024-03-07 07:45:00 +0100" endDate="2024-03-07 08:16:30 +0100" sum="9" unit="km"/>\n')
    out.append('  <WorkoutStatistics type="HKQuantityTypeIdentifierActiveEnergyBurned" '
               'startDate="2024-03-07 07:45:00 +0100" endDate="2024-03-07 08:16:30 +0100" sum="310.4" unit="kcal"/>\n')
    out.append('  <WorkoutStatistics type="HKQuantityTypeIdentifierHeartRate" '
               'startDate="2024-03-07 07:45:00 +0100" endDate="2024-03-07 08:16:30 +0100" average="152.6"/>\n')
    out.append(rec(q + "StepCount", 50000, "Ann’s Apple Watch", "2024-03-07 07:45:00 +0100",
                   "2024-03-07 08:16:30 +0100", "count"))
    out.append('  <WorkoutRoute sourceName="Ann’s Apple Watch" startDate="2024-03-07 07:45:00 +0100" '
               'endDate="2024-03-07 08:16:30 +0100"><FileReference path="/workout-routes/route_2024-03-07.gpx"/>'
               '</WorkoutRoute>\n')
    out.append(" </Workout>\n")
    out.append(' <Workout workoutActivityType="HKWorkoutActivityTypeTraditionalStrengthTraining" duration="1" '
               'durationUnit="hr" totalEnergyBurned="1046" totalEnergyBurnedUnit="kJ" sourceName="Ann’s Apple Watch" '
               'startDate="2024-03-08 18:00:00 -0800" endDate="2024-03-08 19:00:00 -0800"/>\n')
    out.append(' <Workout workoutActivityType="HKWorkoutActivityTypeYoga" duration="20" sourceName="Ann’s iPhone" '
               'startDate="someday" endDate="someday"/>\n')
    # Two walks at 01:30 on the night Los Angeles sets its clocks back: one in each hour.
    for offset in ("-0700", "-0800"):
        out.append(f' <Workout workoutActivityType="HKWorkoutActivityTypeWalking" duration="20" '
                   f'sourceName="Ann’s iPhone" startDate="2024-11-03 01:30:00 {offset}" '
                   f'endDate="2024-11-03 01:50:00 {offset}"/>\n')
    return "".join(out)


def apple_health(staging):
    good = APPLE_HEAD + apple_body() + "</HealthData>\n"
    folder = os.path.join(OUT, "apple-health-folder")
    write(folder, "apple_health_export/export.xml", good)
    # Not XML at all: reading it would fail the import.
    write(folder, "apple_health_export/export_cda.xml", "<ClinicalDocument <<< not xml")
    write(folder, "apple_health_export/workout-routes/route_2024-03-07.gpx", "<gpx></gpx>\n")
    assert xmllint_accepts(os.path.join(folder, "apple_health_export/export.xml"))
    assert not xmllint_accepts(os.path.join(folder, "apple_health_export/export_cda.xml"))
    zip_folder(folder, os.path.join(OUT, "export.zip"))

    # Cut in the middle of a record, and an entity that grows past any sensible size.
    truncated = os.path.join(OUT, "apple-health-truncated")
    write(truncated, "export.xml", good[: good.index("<Workout ")] + '<Record type="HKQuantityTypeIdentifierSt')
    assert not xmllint_accepts(os.path.join(truncated, "export.xml"))
    entities = "".join(f'<!ENTITY e{n} "{("&e" + str(n - 1) + ";") * 16}">\n' for n in range(1, 8))
    bomb = os.path.join(OUT, "apple-health-bomb")
    write(bomb, "export.xml", '<?xml version="1.0"?>\n<!DOCTYPE HealthData [\n<!ENTITY e0 "lol">\n' + entities +
          ']>\n<HealthData locale="en_US">\n' +
          rec("HKQuantityTypeIdentifierStepCount", "&e7;", "Phone", "2024-03-07 08:00:00 +0100",
              "2024-03-07 08:10:00 +0100") + "</HealthData>\n")
    assert not xmllint_accepts(os.path.join(bomb, "export.xml"))

    with open(os.path.join(OUT, "export.zip"), "rb") as f:
        whole = f.read()
    write(OUT, "apple-health-cut.zip", whole[: len(whole) // 2])

    old = os.path.join(OUT, "apple-health-1970")
    write(old, "export.xml", APPLE_HEAD + rec("HKQuantityTypeIdentifierStepCount", 10, "Old",
                                              "1970-01-01 00:00:00 +0000", "1970-01-01 00:10:00 +0000") +
          "</HealthData>\n")
    other = os.path.join(OUT, "apple-health-other")
    write(other, "feed.xml", '<?xml version="1.0"?>\n<rss><channel><title>HealthData</title></channel></rss>\n')


def main():
    staging = os.path.join(OUT, ".staging")
    os.makedirs(staging, exist_ok=True)
    apple_health(staging)
    shutil.rmtree(staging)


main()
