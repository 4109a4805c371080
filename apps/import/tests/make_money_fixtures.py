#!/usr/bin/env python3
"""Makes the money-service exports the import tests read, in the layouts the services use.

CSVs are written by Python's csv module with the services' headers, byte-order marks and the
lines some write above the header; the ISO-8859-1 PayPal copy is made by iconv, zips by zip
(names no file system holds by Python's zipfile).
Usage: make_money_fixtures.py <folder>; every fixture is a file or folder directly inside it.
"""
import csv
import io
import os
import shutil
import subprocess
import sys
import zipfile

OUT = sys.argv[1]
LONG = "é" * 150  # 300 bytes
HOSTILE = ["../up", "a/b", "back\\slash", "nul\u0000x", LONG]


def path(*parts):
    full = os.path.join(OUT, *parts)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    return full


def csv_text(rows, above=()):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    writer.writerows([list(line) for line in above])
    writer.writerows(rows)
    return out.getvalue()


def write_csv(rows, *parts, bom=False, above=()):
    with open(path(*parts), "w", encoding="utf-8", newline="") as f:
        f.write(("\ufeff" if bom else "") + csv_text(rows, above))


def zip_folder(folder, name):
    target = os.path.abspath(path(name))
    source = os.path.join(OUT, folder)
    names = []
    for root, _, files in os.walk(source):
        for file in sorted(files):
            names.append(os.path.relpath(os.path.join(root, file), source))
    subprocess.run(["zip", "-q", "-X", target] + sorted(names), cwd=source, check=True)
    shutil.rmtree(source)


def cut(source, name):
    with open(path(source), "rb") as f:
        data = f.read()
    with open(path(name), "wb") as f:
        f.write(data[: len(data) // 2])


# --- PayPal -------------------------------------------------------------------------------

PAYPAL = ["Date", "Time", "TimeZone", "Name", "Type", "Status", "Currency", "Gross", "Fee", "Net",
          "From Email Address", "To Email Address", "Transaction ID", "Item Title", "Balance Impact"]
PAYPAL_DE = ["Datum", "Uhrzeit", "Zeitzone", "Name", "Typ", "Status", "Währung", "Brutto", "Gebühr", "Netto",
             "Absender E-Mail-Adresse", "Empfänger E-Mail-Adresse", "Transaktionscode", "Artikelbezeichnung",
             "Auswirkung auf Guthaben"]


def paypal():
    rows = [PAYPAL,
            ["05/13/2024", "09:30:00", "UTC", "Alice", "Express Checkout Payment", "Completed", "USD", "-12.50",
             "-0.30", "-12.80", "me@x.org", "alice@x.org", "T1", "Coffee", "Debit"],
            ["05/14/2024", "10:00:00", "UTC", "", "General Payment", "Pending", "USD", "-5.00", "0", "-5.00",
             "me@x.org", "shop@x.org", "T2", "", "Debit"],
            ["05/16/2024", "11:00:00", "UTC", "", "General Currency Conversion", "Completed", "USD", "-7.00", "0",
             "-7.00", "", "", "T4", "", "Debit"],
            ["05/19/2024", "10:05", "UTC", "Di", "General Payment", "Completed", "USD", "-3.00", "0", "-3.00", "",
             "", "T7", "", "Debit"],
            ["05/20/2024", "10:05:00", "UTC", "Ed", "General Payment", "Completed", "USD", "1e400", "0", "0", "", "",
             "T8", "", "Debit"]]
    write_csv(rows, "paypal", "Download.CSV", bom=True, above=[["Activity report"], ["generated for you", ""]])
    # A later download that overlaps the first by one row.
    write_csv([PAYPAL, rows[1],
               ["05/28/2024", "12:00:00", "UTC", "Hal", "General Payment", "Completed", "USD", "-9.50", "0", "-9.50",
                "", "", "T10", "", "Debit"]], "paypal-later", "Download.CSV", bom=True)
    german = csv_text([PAYPAL_DE,
                       ["31.01.2024", "23:30:00", "PST", "Müller", "Zahlung", "Abgeschlossen", "EUR", "-12,50",
                        "-0,30", "-12,80", "ich@x.de", "mueller@x.de", "G1", "Bücher", "Soll"],
                       ["01.02.2024", "08:00:00", "MEZ", "Jäger", "Zahlung", "Abgeschlossen", "EUR", "5,00", "0,00",
                        "5,00", "jaeger@x.de", "ich@x.de", "G2", "", "Haben"]])
    with open(path("paypal-de.utf8"), "w", encoding="utf-8", newline="") as f:
        f.write(german)
    with open(path("paypal-de", "Download.CSV"), "wb") as f:
        subprocess.run(["iconv", "-f", "utf-8", "-t", "latin1", path("paypal-de.utf8")], stdout=f, check=True)
    os.remove(path("paypal-de.utf8"))
    write_csv([PAYPAL[:7] + ["Net", "Fee"], ["05/13/2024", "09:30:00", "UTC", "A", "Payment", "Completed", "USD",
                                             "1", "0"]], "paypal-renamed", "Download.CSV")


# --- Venmo --------------------------------------------------------------------------------

VENMO = ["", "ID", "Datetime", "Type", "Status", "Note", "From", "To", "Amount (total)", "Amount (tip)",
         "Amount (tax)", "Amount (fee)", "Tax Rate", "Tax Exempt", "Funding Source", "Destination",
         "Beginning Balance", "Ending Balance", "Statement Period Venmo Fees", "Terminal Location",
         "Year to Date Venmo Fees", "Disclaimer"]


def venmo_row(id_, when, kind, status, note, who_from, who_to, amount, fee="", destination=""):
    return ["", id_, when, kind, status, note, who_from, who_to, amount, "", "", fee, "", "", "", destination, "", "",
            "", "", "", ""]


def venmo_statement(handle, rows):
    return [["Account Statement - (%s) - January 2024" % handle], ["Account Activity"], VENMO,
            ["", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "$100.00"]] + rows


def venmo():
    first = [venmo_row("3001", "2024-01-05T10:00:00", "Payment", "Complete", "Lunch", "Jane Doe", "Al", "- $12.50"),
             venmo_row('"3002"', "2024-01-06T11:00:00", "Standard Transfer", "Issued", "", "Jane Doe", "", "- $40.00",
                       "$0.25", "Bank of X"),
             venmo_row("3003", "2024-01-31T23:30:00", "Payment", "Complete", "Rent share", "Bo", "Jane Doe", "+ $20.00"),
             venmo_row("3004", "2024-01-08T12:00:00", "Payment", "Canceled", "", "Bo", "Jane Doe", "+ $2.00"),
             venmo_row("30a5", "2024-01-08T12:00:00", "Payment", "Complete", "", "Bo", "Jane Doe", "+ $2.00"),
             venmo_row("3006", "2024-01-09", "Payment", "Complete", "", "Bo", "Jane Doe", "+ $3.00"),
             venmo_row("3007", "2024-01-09T12:00:00", "Payment", "Complete", "", "Bo", "Jane Doe", "inf")]
    write_csv(venmo_statement("jdoe-77", first), "venmo", "VenmoStatement_January_2024.csv")
    # An overlapping statement: one row again, one new.
    write_csv(venmo_statement("jdoe-77", first[:1] + [
        venmo_row("3010", "2024-02-02T09:00:00", "Charge", "Complete", "Gas", "Al", "Jane Doe", "+ 15.00")]),
        "venmo", "VenmoStatement_Jan_Feb_2024.csv")
    write_csv([["Account Statement - (Jane Doe) - January 2024"], VENMO, first[0]], "venmo-named", "statement.csv")
    for i, handle in enumerate(HOSTILE):
        write_csv(venmo_statement(handle, first[:1]), "venmo-hostile-%d" % i, "VenmoStatement.csv")


# --- Cash App -----------------------------------------------------------------------------

CASH = ["Transaction ID", "Date", "Transaction Type", "Currency", "Amount", "Fee", "Net Amount", "Asset Type",
        "Asset Price", "Asset Amount", "Status", "Notes", "Name of sender/receiver", "Account"]


def cash_app():
    write_csv([CASH,
               ["#abc123", "2024-03-09 14:03:22 PST", "Cash Card Debit", "USD", "-$12.50", "$0", "-$12.50", "", "", "",
                "COMPLETE", "Lunch", "Cafe", "Visa Debit 1234"],
               ["#def456", "2024-03-10 01:30:00", "Sent P2P", "EUR", "$5.00", "$0.10", "$4.90", "", "", "", "COMPLETE",
                "", "Ann", ""],
               ["ghi789", "2024-03-10 10:00:00 EDT", "", "USD", "$100.00", "$1.00", "$99.00", "BTC", "40000", "0.0025",
                "COMPLETE", "", "", ""],
               ["j1", "2024-03-10 10:00:00 EDT", "Sent P2P", "USD", "$1.00", "", "", "", "", "", "pending", "", "Bo", ""],
               ["j2", "2024-03-10 10:00:00 EDT", "Sent P2P", "USD", "$1.00", "", "", "", "", "", "FAILED", "", "Bo", ""],
               ["j3", "2024-03-10 10:00:00 EDT", "Received P2P", "USD", "$0.00", "", "", "", "", "", "COMPLETE", "",
                "Bo", ""],
               ["j4", "2024-03-10 10:00:00 EDT", "Received P2P", "USD", "nan", "", "", "", "", "", "COMPLETE", "", "Bo",
                ""]],
              "cash-app", "cash_app_report_2024.csv", bom=True)
    # Local times in Los Angeles' 2024 spring gap (no such time) and autumn fold (twice).
    write_csv([CASH,
               ["k1", "2024-03-10 02:30:00", "Sent P2P", "USD", "-$1.00", "", "", "", "", "", "COMPLETE", "", "Gap", ""],
               ["k2", "2024-11-03 01:30:00", "Sent P2P", "USD", "-$2.00", "", "", "", "", "", "COMPLETE", "", "Fold", ""]],
              "cash-app-la", "cash_app_report.csv")


# --- Wise ---------------------------------------------------------------------------------

WISE_STATEMENT = ["TransferWise ID", "Date", "Date Time", "Amount", "Currency", "Description", "Payment Reference",
                  "Running Balance", "Exchange From", "Exchange To", "Exchange Rate", "Payer Name", "Payee Name",
                  "Payee Account Number", "Merchant", "Card Last Four Digits", "Card Holder Full Name", "Attachment",
                  "Note", "Total fees", "Exchange To Amount", "Transaction Type", "Transaction Details Type"]
WISE_HISTORY = ["ID", "Status", "Direction", "Created on", "Finished on", "Source fee amount", "Source fee currency",
                "Target fee amount", "Target fee currency", "Source name", "Source amount (after fees)",
                "Source currency", "Target name", "Target amount (after fees)", "Target currency", "Exchange rate",
                "Reference", "Batch"]


def statement_row(id_, day, when, amount, description, merchant="", payer="", reference="", fees="0.00",
                  details="CARD"):
    return [id_, day, when, amount, "EUR", description, reference, "", "", "", "", payer, "", "", merchant, "", "", "",
            "", fees, "", "DEBIT" if amount.startswith("-") else "CREDIT", details]


def wise():
    write_csv([WISE_STATEMENT,
               statement_row("CARD-1", "05-01-2024", "05-01-2024 14:30:00.123", "-4.50", "Card transaction",
                             merchant="Coffee Shop"),
               statement_row("TRANSFER-9", "06-01-2024", "garbled", "20.00", "Received money", payer="Ann",
                             reference="Thanks", fees="0.10", details="MONEY_ADDED"),
               statement_row("BALANCE-1", "06-01-2024", "06-01-2024 10:00:00", "5.00", "Moved", details=""),
               statement_row("X-2", "06-01-2024", "06-01-2024 10:00:00", "-5.00", "Converted", details="CONVERSION"),
               statement_row("CARD-3", "", "", "1e400", "Lost")],
              "wise", "statement_12345_EUR_2024-01-01_2024-01-31.csv", bom=True)
    write_csv([WISE_HISTORY,
               ["123456789", "COMPLETED", "OUT", "2024-01-05 10:00:00", "2024-01-05 10:05:00", "1.20", "EUR", "", "",
                "Me", "100", "EUR", "Landlord", "98", "GBP", "0.98", "Rent", ""],
               ["TRANSFER-5", "COMPLETED", "IN", "2024-01-06 10:00:00", "", "", "", "0.50", "GBP", "Ann", "52", "EUR",
                "Me", "50", "GBP", "1", "", ""],
               ["77", "REFUNDED", "OUT", "2024-01-07 10:00:00", "", "", "", "", "", "Me", "10", "EUR", "Shop", "10",
                "EUR", "1", "", ""],
               ["78", "CANCELLED", "OUT", "2024-01-07 10:00:00", "", "", "", "", "", "Me", "10", "EUR", "Shop", "10",
                "EUR", "1", "", ""],
               ["79", "COMPLETED", "OUT", "07.01.2024 10:00", "", "", "", "", "", "Me", "10", "EUR", "Shop", "10",
                "EUR", "1", "", ""]],
              "wise", "transfer-history.csv")
    german = [["ID", "Status", "Richtung", "Erstellt am", "Quellbetrag (nach Gebühren)", "Quellwährung"],
              ["1", "COMPLETED", "OUT", "2024-01-05 10:00:00", "100", "EUR"]]
    write_csv(german, "wise-german", "transfer-history.csv")
    write_csv(german, "wise-mixed", "transfer-history.csv")
    write_csv([WISE_STATEMENT, statement_row("CARD-7", "05-01-2024", "05-01-2024 14:30:00", "-4.50", "Card",
                                             merchant="Kiosk")], "wise-mixed", "statement_EUR.csv")


# --- Splitwise ----------------------------------------------------------------------------

def splitwise():
    header = ["Date", "Description", "Category", "Cost", "Currency", "Ann", "Bo Li"]
    write_csv([header, [],
               ["2024-06-01", "Dinner *out*", "Dining out", "60.00", "EUR", "40.00", "-40.00"],
               ["2024-06-01", "Gelato", "Food", "8.00", "EUR", "4.00", "-4.00"],
               ["2024-06-01", "Gelato", "Food", "8.00", "EUR", "4.00", "-4.00"],
               ["2024-06-02", "Ann paid Bo", "Payment", "50", "EUR", "-50.00", "50.00"],
               ["2024-06-03", "Taxi", "Transportation", "12.00", "EUR", "0.00", "0.00"],
               ["01/06/2024", "Wrong date", "Food", "5", "EUR", "1", "-1"],
               [],
               ["2024-06-30", "Total balance", "", "", "EUR", "-6.00", "6.00"],
               ["2024-06-30", "Total balance", "", "", "USD", "0.00", "0.00"]],
              "splitwise", "Trip to Rome_2024-06-01_export.csv")
    write_csv([["Date", "Description", "Category", "Cost", "Currency", "Ann", "Cy"],
               ["2024-07-01", "Rent", "Rent", "1000.00", "USD", "500.00", "-500.00"]], "splitwise", "flat_export.csv")
    write_csv([["Date", "Description", "Category", "Cost", "Currency"], ["2024-06-01", "A", "B", "1", "EUR"]],
              "splitwise-narrow", "five_export.csv")
    # Group names from entry names no file system would hold.
    with zipfile.ZipFile(path("splitwise-hostile.zip"), "w") as z:
        for i, name in enumerate(["..", "..\\..\\up", "nul\u0000x", LONG]):
            z.writestr("groups/%s_export.csv" % name,
                       csv_text([header, ["2024-06-0%d" % (i + 1), "Thing", "Food", "1.00", "EUR", "1.00", "-1.00"]]))


# --- DoorDash -----------------------------------------------------------------------------

ORDERS = ["ITEM", "CATEGORY", "STORE_NAME", "UNIT_PRICE", "QUANTITY", "SUBTOTAL", "CREATED_AT", "DELIVERY_TIME",
          "DELIVERY_ADDRESS"]


def doordash():
    f = "doordash-export"
    write_csv([ORDERS,
               ["Pad Thai", "Mains", "Thai *Place*", "$12.00", "1", "$12.00", "2023-05-01 18:23:45.123456 UTC",
                "2023-05-01 19:02:00 UTC", "1 Main St,\nApt 2"],
               ["Spring Rolls", "Starters", "Thai *Place*", "$7.50", "2", "", "2023-05-01T18:23:45Z", "", ""],
               ["Tea", "Drinks", "Thai *Place*", "$2.00", "1.5", "", "2023-05-01T18:23:45Z", "", ""],
               ["Burrito", "Mains", "Taqueria", "$9.00", "1", "$9.00", "2023-05-03 12:00:00 UTC", "", "Office"],
               ["Burrito", "Mains", "Taqueria", "$9.00", "1", "$9.00", "2023-05-04 12:00:00 UTC", "", "Office"],
               ["Lost", "", "Taqueria", "$1.00", "1", "$1.00", "not a time", "", ""],
               ["Lost", "", "", "$1.00", "1", "$1.00", "2023-05-04 12:00:00 UTC", "", ""]],
              f, "consumer_order_details.csv")
    write_csv([["FIRST_NAME", "EMAIL", "PHONE"], ["Dee", "dee@example.com", "555"]], f, "consumer_profile.csv")
    zip_folder(f, "doordash.zip")
    f = "doordash-noat"
    write_csv([ORDERS, ["Soup", "", "Noodle Bar", "$3.00", "1", "$3.00", "2023-06-01 12:00:00 UTC", "", ""]],
              f, "consumer_order_details.csv")
    write_csv([["EMAIL"], ["no at sign"]], f, "consumer_profile.csv")
    zip_folder(f, "doordash-noat.zip")
    write_csv([[("ORDERED_AT" if c == "CREATED_AT" else c) for c in ORDERS],
               ["Soup", "", "Noodle Bar", "$3.00", "1", "$3.00", "2023-06-01 12:00:00 UTC", "", ""]],
              "doordash-renamed", "consumer_order_details.csv")
    cut("doordash.zip", "doordash-cut.zip")
    with zipfile.ZipFile(path("doordash-hostile.zip"), "w") as z:
        z.writestr("consumer_order_details.csv", csv_text([ORDERS, ["Soup", "", "Noodle Bar", "$3.00", "1", "$3.00",
                                                                    "2023-06-01 12:00:00 UTC", "", ""]]))
        z.writestr("consumer_profile.csv", csv_text([["EMAIL"], ["../../up@x/\\y"]]))


def main():
    os.makedirs(OUT, exist_ok=True)
    paypal()
    venmo()
    cash_app()
    wise()
    splitwise()
    doordash()


main()
