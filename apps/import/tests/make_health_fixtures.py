#!/usr/bin/env python3
"""Makes the health exports the health import tests read.

Apple Health: export.xml as the phone writes it (XML declaration, DOCTYPE with its internal
subset, records, correlations, workouts with statistics, activity summaries), checked by
xmllint, zipped by zip beside an export_cda.xml that is not even XML and a route file; the
unzipped folder; a truncated export.xml and an entity bomb that xmllint rejects; a cut zip;
an export of 1970 records only; a folder whose only XML is something else.
Fitbit: a Takeout zip of Google Health CSV files (byte-order marks, a line of notes above a
header, two data sources, a renamed table, a heart-rate series that is not the daily one)
beside older JSON files, some of which it overrides; an older account export with logs
repeated across files and a file that is not JSON; a Takeout with weight files alone.
Samsung Health: the samsunghealth_{name}_{stamp} folder of CSV files (the type line above
each header, a byte-order mark, a combined step record, a type nothing reads, a renamed
table), zipped; a folder whose name holds a path; a renamed steps table beside a weight one;
a folder of a sleep file without a number.
Strava: the export zip (activities.csv with the two Distance and Elapsed Time columns,
mentions, a German date and undated rows; profile.csv), a table without its header and a
profile address holding a path, an empty activities.csv.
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


BOM = "\ufeff"


def fitbit(staging):
    root = os.path.join(staging, "fitbit-takeout")
    g = "Takeout/Google Health/GoogleData/"
    write(root, "Takeout/archive_browser.html", "<html><body>Takeout</body></html>\n")
    write(root, g + "Physical Activity/steps_2024-05-01.csv",
          BOM + "timestamp,steps,data source\n"
          "2024-05-01T08:00:00Z,4000,Pixel Watch\n2024-05-01T12:00:00Z,3000,Pixel Watch\n"
          "2024-05-01T09:00:00Z,6000,Pixel 8\n2024-05-02T23:30:00Z,1200,Pixel 8\n"
          "2099-01-01T12:00:00Z,5000,Pixel 8\nsoon,10,Pixel 8\n")
    write(root, g + "Physical Activity/steps_2024-05-01 (1).csv",
          "timestamp,steps,data source\n2024-05-01T18:00:00Z,3500,Pixel 8\n")
    write(root, g + "Physical Activity/floors_2024-05-01.csv",
          "Exported from Google Health\ntimestamp,floors,data source\n2024-05-01T08:00:00Z,7,Pixel Watch\n")
    write(root, g + "Physical Activity/distance_2024-05-01.csv", "time,metres\n2024-05-01T08:00:00Z,5000\n")
    write(root, g + "Physical Activity/active_minutes_2024-05-01.csv",
          "timestamp,light,moderate,very,data source\n2024-05-01T08:00:00Z,30,20,15,Pixel Watch\n")
    write(root, g + "Heart Rate/heart_rate_2024-05-01.csv",
          "timestamp,beats per minute,data source\n2024-05-01T08:00:00Z,60,Pixel Watch\n"
          "2024-05-01T08:01:00Z,71,Pixel 8\n2024-05-01T08:02:00Z,0,Pixel 8\n2024-05-01T08:03:00Z,inf,Pixel 8\n")
    write(root, g + "Heart Rate/heart_rate_variability_2024-05-01.csv",
          "timestamp,beats per minute,data source\n2024-05-01T08:00:00Z,9999,Pixel Watch\n")
    write(root, g + "Heart Rate/daily_resting_heart_rate.csv",
          "timestamp,beats per minute\n2024-05-01T00:00:00-07:00,56\n")
    write(root, g + "Body/weight.csv", "timestamp,weight grams\n2024-05-01T07:00:00Z,72500\n2024-05-02T07:00:00Z,0\n")
    write(root, g + "Sleep/UserSleeps_2024.csv",
          "sleep_id,sleep_start,sleep_end,minutes_asleep,end_utc_offset\n"
          "1,2024-05-01 22:30:00+0000,2024-05-02 06:40:00+0000,420,-08:00\n")
    # Older files: steps, heart rate and sleep give way to the CSV files; exercises don't.
    o = "Takeout/Google Health/Global Export Data/"
    write(root, o + "steps-2024-05-01.json", '[{"dateTime": "05/01/24 10:00:00", "value": "99999"}]')
    write(root, o + "sleep-2024-05-01.json", '[{"logId": 1, "dateOfSleep": "2024-05-01", "minutesAsleep": 999}]')
    write(root, o + "exercise-0.json",
          '[{"logId": 77, "activityName": "Walk", "startTime": "05/01/24 17:00:00", "duration": 1800000,'
          ' "distance": 2.5, "distanceUnit": "Kilometer", "calories": 150, "averageHeartRate": 101}]')
    zip_folder(root, os.path.join(OUT, "fitbit-takeout.zip"))

    older = os.path.join(OUT, "fitbit-older")
    e = "MyFitbitData/AnnLee/Global Export Data/"
    write(older, e + "steps-2024-05-01.json",
          '[{"dateTime": "05/01/24 10:00:00", "value": "8000"}, {"dateTime": "05/01/24 11:00:00", "value": 500}]')
    write(older, e + "steps-2024-05-02.json", '[{"dateTime": "05/02/24 10:00:00", "value": ')
    write(older, e + "heart_rate-2024-05-01.json",
          '[{"dateTime": "05/01/24 10:00:00", "value": {"bpm": 64, "confidence": 2}}]')
    write(older, e + "resting_heart_rate-2024-05-01.json",
          '[{"dateTime": "05/01/24 00:00:00", "value": {"date": "05/01/24", "value": 57.4, "error": 6.8}}]')
    sleep_log = '{"logId": 3001, "dateOfSleep": "2024-05-01", "minutesAsleep": 431}'
    write(older, e + "sleep-2024-04-30.json", f"[{sleep_log}]")
    write(older, e + "sleep-2024-05-01.json", f"[{sleep_log}]")
    run = ('{"logId": 4001, "activityName": "Run", "startTime": "05/01/24 06:30:00", "duration": 1860000,'
           ' "distance": 3.2, "distanceUnit": "Mile", "calories": 402, "averageHeartRate": 148}')
    write(older, e + "exercise-0.json", f"[{run}]")
    write(older, e + "exercise-100.json", f"[{run}]")

    weight = os.path.join(OUT, "fitbit-weight-only")
    write(weight, "Takeout/Google Health/GoogleData/Body/weight.csv",
          "timestamp,weight grams\n2024-05-01T07:00:00Z,72500\n")


def samsung(staging):
    root = os.path.join(staging, "samsung")
    f = "Samsung Health/samsunghealth_alex_20240315093000/"

    def table(kind, header, rows, bom=False):
        return (BOM if bom else "") + f"{kind},6313001,3\n" + header + "\n" + "".join(r + "\n" for r in rows)

    pedometer = "com.samsung.shealth.tracker.pedometer_day_summary"
    write(root, f + pedometer + ".20240315093000.csv", table(
        pedometer, "create_time,day_time,step_count,distance,calorie,deviceuuid,pkg_name",
        ["2024-03-02 00:00:00.000,1709251200000,8000,6100.5,310.2,Ph0ne1,com.sec.android.app.shealth",
         "2024-03-02 00:00:00.000,1709251200000,10000,7300,350,Wa7ch2,com.sec.android.app.shealth",
         "2024-03-03 00:00:00.000,1709337600000,6000,4200,200,Ph0ne1,com.sec.android.app.shealth",
         "2024-03-03 00:00:00.000,1709337600000,7000,4900,240,Wa7ch2,com.sec.android.app.shealth",
         "2024-03-03 00:00:00.000,1709337600000,9500,6650,330,VfS0qUERdZ,com.sec.android.app.shealth",
         "2024-03-03 00:00:00.000,,99999,1,1,Wa7ch2,com.sec.android.app.shealth"], bom=True))
    sleep = "com.samsung.shealth.sleep"
    write(root, f + sleep + ".20240315093000.csv", table(
        sleep, "sleep_duration,com.samsung.health.sleep.start_time,com.samsung.health.sleep.end_time,"
        "com.samsung.health.sleep.time_offset,com.samsung.health.sleep.datauuid",
        [",2024-03-01 23:00:00.000,2024-03-02 06:30:00.000,UTC+0900,s1",
         ",2024-03-02 22:30:00.000,2024-03-03 05:45:00.000,UTC-1000,s2"]))
    heart = "com.samsung.shealth.tracker.heart_rate"
    write(root, f + heart + ".20240315093000.csv", table(
        heart, "com.samsung.health.heart_rate.start_time,com.samsung.health.heart_rate.heart_rate,"
        "com.samsung.health.heart_rate.time_offset",
        ["2024-03-02 08:00:00.000,60,UTC+0100", "2024-03-02 09:00:00.000,71,UTC+0100",
         "2024-03-02 10:00:00.000,0,UTC+0100"]))
    weight = "com.samsung.health.weight"
    write(root, f + weight + ".20240315093000.csv", table(
        weight, "start_time,weight,time_offset,height",
        ["2024-03-02 07:00:00.000,70.2,UTC+0100,180", "2024-03-02 20:00:00.000,70.0,UTC+0100,180"]))
    exercise = "com.samsung.shealth.exercise"
    write(root, f + exercise + ".20240315093000.csv", table(
        exercise, "com.samsung.health.exercise.start_time,com.samsung.health.exercise.exercise_type,"
        "com.samsung.health.exercise.duration,com.samsung.health.exercise.distance,"
        "com.samsung.health.exercise.calorie,total_calorie,com.samsung.health.exercise.altitude_gain,"
        "com.samsung.health.exercise.mean_heart_rate,com.samsung.health.exercise.datauuid,title,"
        "com.samsung.health.exercise.exercise_custom_type",
        ["2024-03-02 07:00:00.000,1002,1800000,5000,0,250,35,148,e1,Morning jog,",
         "2024-03-03 18:00:00.000,9999,2400000,,120,,,,e2,,Yoga"]))
    # A type nothing reads, and a table with columns of its own.
    write(root, f + "com.samsung.health.water_intake.20240315093000.csv",
          table("com.samsung.health.water_intake", "start_time,amount", ["2024-03-02 07:00:00.000,250"]))
    write(root, f + "com.samsung.shealth.tracker.heart_rate.20240316.csv", table(
        heart, "when,bpm", ["2024-03-02 08:00:00.000,200"]))
    zip_folder(root, os.path.join(OUT, "samsung.zip"))

    hostile = os.path.join(OUT, "samsung-hostile")
    name = "samsunghealth_..\\" + "x" * 220 + "_20240315"  # as long as a folder name can be
    write(hostile, name + "/" + pedometer + ".1.csv", table(
        pedometer, "day_time,step_count,deviceuuid", ["1709251200000,4000,Ph0ne1"]))
    renamed = os.path.join(OUT, "samsung-renamed")
    write(renamed, "samsunghealth_bo_1/" + pedometer + ".1.csv", table(pedometer, "day,steps", ["2024-03-02,4000"]))
    write(renamed, "samsunghealth_bo_1/" + weight + ".1.csv", table(
        weight, "start_time,weight", ["2024-03-02 07:00:00.000,81.5"]))
    plain = os.path.join(OUT, "samsung-not-numbered")
    write(plain, sleep + ".csv", table(sleep, "com.samsung.health.sleep.end_time", ["2024-03-02 06:30:00.000"]))


STRAVA_COLUMNS = (
    "Activity ID,Activity Date,Activity Name,Activity Type,Activity Description,Elapsed Time,Distance,"
    "Max Heart Rate,Relative Effort,Commute,Activity Private Note,Activity Gear,Filename,Athlete Weight,"
    "Bike Weight,Elapsed Time,Moving Time,Distance,Max Speed,Average Speed,Elevation Gain,Elevation Loss,"
    "Elevation Low,Elevation High,Max Grade,Average Grade,Average Positive Grade,Average Negative Grade,"
    "Max Cadence,Average Cadence,Max Heart Rate,Average Heart Rate,Max Watts,Average Watts,Calories")


def strava_row(cells):
    row = [""] * 35
    for at, value in cells.items():
        row[at] = value
    return ",".join('"' + c.replace('"', '""') + '"' if ("," in c or '"' in c or "\n" in c) else c for c in row)


def strava(staging):
    root = os.path.join(staging, "strava")
    rows = [
        {0: "11001", 1: "Mar 6, 2024, 5:00:00 PM", 2: "Evening Run", 3: "Run",
         4: "Great run with [strava://athletes/4242] by the river\nsecond line", 5: "1900", 6: "5.21",
         12: "activities/11001.fit.gz", 15: "1900", 16: "1800", 17: "5210.4", 20: "35", 31: "151.4", 34: "410"},
        {0: "11002", 1: "Mar 9, 2024, 10:15:00 AM", 2: "Ride", 3: "Ride", 5: "3600", 6: "20.5", 15: "3600",
         16: "0", 17: "", 20: "nan", 31: "inf", 34: "1e400"},
        {0: "11003", 1: "Mar 10, 2024, 9:30:00 AM", 2: "Pool", 3: "Swim", 5: "1500", 6: "1500", 16: "1500"},
        {0: "11004", 1: "10. März 2024, 18:00:00", 2: "Abendlauf", 3: "Run", 5: "1200", 6: "3,1"},
        {0: "11005", 1: "", 2: "Lost", 3: "Walk"},
        {0: "11006", 1: "yesterday evening", 2: "Lost too", 3: "Walk"},
    ]
    write(root, "activities.csv", STRAVA_COLUMNS + "\n" + "".join(strava_row(r) + "\n" for r in rows))
    write(root, "profile.csv", "Athlete ID,Email Address,First Name,Last Name\n4242,ann@example.org,Ann,Lee\n")
    write(root, "activities/11001.fit.gz", b"\x1f\x8b not read")
    zip_folder(root, os.path.join(OUT, "strava.zip"))

    headerless = os.path.join(OUT, "strava-headerless")
    write(headerless, "activities.csv", strava_row({0: "1", 1: "Mar 6, 2024, 5:00:00 PM", 3: "Hike", 6: "2"}) + "\n" +
          ",".join(strava_row({0: "2", 1: "Mar 7, 2024, 5:00:00 PM", 3: "Hike", 6: "4"}).split(",")[:20]) + "\n")
    write(headerless, "profile.csv", "Email Address\n../../evil/\\ann@example.org\n")
    empty = os.path.join(OUT, "strava-empty")
    write(empty, "export_1/activities.csv", "")


def main():
    staging = os.path.join(OUT, ".staging")
    os.makedirs(staging, exist_ok=True)
    apple_health(staging)
    fitbit(staging)
    samsung(staging)
    strava(staging)
    shutil.rmtree(staging)


main()
