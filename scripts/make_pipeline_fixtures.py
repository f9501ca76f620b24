#!/usr/bin/env python3
"""Writes the bounce fixtures of the sender and address checks into tests/fixtures/pipeline.

Bounces made with Python's email package, as remote servers send them: a delivery report that
encloses the bounced message (message/rfc822), one that encloses its header block only
(text/rfc822-headers), and plain-text bounces that quote the bounced message's header lines. The
bounced message was sent to the outside by a user of corp.test; what differs is its path:

  bounce_rfc822.eml          outside relay 198.51.100.20 behind a private hop (10.1.2.3)
  bounce_headers.eml         the same path, header block only
  bounce_marker.eml          the enclosed message carries X-BRASK-BCKS (this gateway sent it)
  bounce_internal.eml        the path starts at the internal mail server 203.0.113.50
  bounce_plain.eml           plain text: one "[address]" line, one bare-address line
  bounce_plain_marker.eml    plain text quoting x-brask-bcks in lower case
  bounce_plain_none.eml      plain text without Received lines and without enclosure
  bounce_empty_enclosure.eml an enclosure without content; the text lines decide

Run from anywhere: python3 scripts/make_pipeline_fixtures.py
"""
import os
from email.message import EmailMessage, Message
from email.mime.base import MIMEBase
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.policy import SMTP

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "tests", "fixtures", "pipeline")
os.makedirs(out, exist_ok=True)


def write(name, message):
    with open(os.path.join(out, name), "wb") as f:
        f.write(message.as_bytes(policy=SMTP))


def bounced(received, marker=False):
    """The bounced message: received lines, most recent first."""
    original = EmailMessage()
    for line in received:
        original["Received"] = line
    original["From"] = "someone@forged.example"
    original["To"] = "victim@elsewhere.example"
    original["Subject"] = "Offer"
    original["Message-ID"] = "<bounced-1@forged.example>"
    if marker:
        original["X-BRASK-BCKS"] = "1"
    original.set_content("Original text.\n")
    return original


OUTSIDE = [
    "from relay.outside.example (relay.outside.example [198.51.100.20]) by mx.elsewhere.example",
    "from desk (desk [10.1.2.3]) by relay.outside.example",
]
INTERNAL = [
    "from relay.outside.example (relay.outside.example [198.51.100.20]) by mx.elsewhere.example",
    "from exch.corp.test (exch.corp.test [203.0.113.50]) by gw.corp.test",
]


def report(enclosed, headers_only):
    bounce = MIMEMultipart("report", report_type="delivery-status", boundary="frontier-report")
    bounce["From"] = "MAILER-DAEMON@mx.elsewhere.example"
    bounce["To"] = "user@corp.test"
    bounce["Subject"] = "Undelivered Mail Returned to Sender"
    bounce.attach(MIMEText("Your message could not be delivered.\n"))
    per_message = Message()
    per_message["Reporting-MTA"] = "dns; mx.elsewhere.example"
    per_recipient = Message()
    per_recipient["Final-Recipient"] = "rfc822; victim@elsewhere.example"
    per_recipient["Action"] = "failed"
    per_recipient["Status"] = "5.1.1"
    status = MIMEBase("message", "delivery-status")
    status.set_payload([per_message, per_recipient])
    bounce.attach(status)
    if headers_only:
        part = MIMEBase("text", "rfc822-headers")
        part.set_payload("".join(f"{k}: {v}\n" for k, v in enclosed.items()))
        bounce.attach(part)
    else:
        part = MIMEBase("message", "rfc822")
        part.set_payload([enclosed])
        bounce.attach(part)
    return bounce


def plain(lines):
    bounce = EmailMessage()
    bounce["From"] = "MAILER-DAEMON@old.elsewhere.example"
    bounce["To"] = "user@corp.test"
    bounce["Subject"] = "failure notice"
    bounce.set_content("I could not deliver your message.\n\n--- Below this line is a copy.\n\n"
                       + "".join(line + "\n" for line in lines))
    return bounce


write("bounce_rfc822.eml", report(bounced(OUTSIDE), False))
write("bounce_headers.eml", report(bounced(OUTSIDE), True))
write("bounce_marker.eml", report(bounced(OUTSIDE, marker=True), False))
write("bounce_internal.eml", report(bounced(INTERNAL), False))
write("bounce_plain.eml", plain([
    "Received: from relay.outside.example (relay.outside.example [198.51.100.20])",
    "Received: from relay2.outside.example (198.51.100.21) by old.elsewhere.example",
    "From: someone@forged.example",
    "Subject: Offer",
]))
write("bounce_plain_marker.eml", plain([
    "Received: from relay.outside.example (relay.outside.example [198.51.100.20])",
    "x-brask-bcks: 1",
]))
write("bounce_plain_none.eml", plain(["From: someone@forged.example", "Subject: Offer"]))

broken = MIMEMultipart("report", report_type="delivery-status", boundary="frontier-broken")
broken["From"] = "MAILER-DAEMON@mx.elsewhere.example"
broken["To"] = "user@corp.test"
broken["Subject"] = "Undelivered Mail"
broken.attach(MIMEText("Copy of the header:\nReceived: from relay.outside.example "
                       "(relay.outside.example [198.51.100.20])\n"))
empty = MIMEBase("message", "rfc822")
empty.set_payload("")
broken.attach(empty)
write("bounce_empty_enclosure.eml", broken)
