#!/usr/bin/python3
"""Prints a received message as JSON: headers, text and attachments
(name, size, SHA-256 of the decoded data), read with Python's email package."""
import email
import email.policy
import hashlib
import json
import sys

with open(sys.argv[1], "rb") as f:
    message = email.message_from_binary_file(f, policy=email.policy.default)
result = {"from": message["From"], "to": message["To"], "cc": message["Cc"], "bcc": message["Bcc"],
          "subject": message["Subject"], "body": "", "attachments": []}
for part in message.walk():
    if part.is_multipart():
        continue
    if part.get_filename():
        data = part.get_payload(decode=True)
        result["attachments"].append({"name": part.get_filename(), "size": len(data),
                                      "sha256": hashlib.sha256(data).hexdigest()})
    elif part.get_content_type() == "text/plain":
        result["body"] = part.get_content()
print(json.dumps(result))
