#!/usr/bin/env python3
"""Writes the heuristic scorer's message fixtures into tests/fixtures/classifiers.

Two messages made with Python's email package: spam_like.eml, a bulk offer that trips rules of
every group (faked-looking From:, shouting subject, bulk mailer and header names, an old Date, a
marked Message-ID, high priority, HTML with images, forms, scripts, white text and comments, and
offer phrases in the text), and ham_like.eml, an ordinary reply between colleagues. The scorer's
golden reason lists for them are spam_like.<lang>.ref and ham_like.<lang>.ref (written by the
test under BRASK_UPDATE_REFS=1).

Run from anywhere: python3 scripts/make_classifiers_fixtures.py
"""
import os
from email.message import EmailMessage
from email.policy import SMTP

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "tests", "fixtures", "classifiers")
os.makedirs(out, exist_ok=True)


def write(name, message):
    with open(os.path.join(out, name), "wb") as f:
        f.write(message.as_bytes(policy=SMTP))


spam = EmailMessage()
spam["From"] = '"winner@prize.example" <lucky7777@prize.example>'
spam["To"] = "customer@example.org"
spam["Subject"] = "FREE!!!! Lose 20 pounds NOW $$$$"
spam["Date"] = "Mon, 03 Sep 2001 10:00:00 +0000"
spam["Message-ID"] = "<RND_LC_CHAR4711@bulk.example>"
spam["X-Mailer"] = "FoxMail"
spam["X-x"] = "1"
spam["X-Priority"] = "1"
spam.set_content(
    "Dear friend,\n"
    "\n"
    "This is a special promotion with a money back guarantee.\n"
    "No cost, no obligation: get it now while supplies are limited!\n"
    "Visit <a href=\"x\" target=\"_blank\">our shop</a>.\n"
    "\n"
    "To be removed from mailings, reply with REMOVE.\n"
)
spam.add_alternative(
    "<html><head><title>Offer</title></head><body>\n"
    "<!-- one --><!-- two --><!-- three -->\n"
    "<center><b>FREE</b> <b>NOW</b> <i>only</i> <u>today</u></center>\n"
    "<img src=\"http://203.0.113.7/pixel.gif\">\n"
    "<a href=\"http://203.0.113.7/offer\">offer</a>\n"
    "<font color=\"white\">filler words</font>\n"
    "<form action=\"http://203.0.113.7/order\" method=\"post\"><input name=\"card\"></form>\n"
    "<script type=\"text/javascript\">track();</script>\n"
    "</body></html>\n",
    subtype="html",
)
spam.set_boundary("frontier-spam")
write("spam_like.eml", spam)

ham = EmailMessage()
ham["From"] = "Alice Example <alice@example.org>"
ham["To"] = "Bob Example <bob@example.org>"
ham["Subject"] = "Re: Minutes of Tuesday's meeting"
ham["Date"] = "Thu, 10 Dec 2026 09:30:00 +0000"
ham["Message-ID"] = "<20261210093000.1234@mail.example.org>"
ham["X-Mailer"] = "FoxMail 7.2"
ham.set_content(
    "Hi Bob,\n"
    "\n"
    "thanks for the minutes. Two corrections:\n"
    "\n"
    "- the budget review moves to the 17th;\n"
    "- Carol takes over the supplier list.\n"
    "\n"
    "Regards,\n"
    "Alice\n"
)
write("ham_like.eml", ham)
