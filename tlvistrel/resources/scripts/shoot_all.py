"""
{
    "name": "Shoot all",
    "description": "Fires every camera of the GRID once and reports the answer.",
    "autorun": false,
    "ui": []
}
"""
import json

import apphooks

request = {
    "msg_type": "Request",
    "msg_id": "Shoot",
    "msg_seq_num": 1,
    "msg_user_id": 0,
    "CameraSelection": "All",
    "PhotoOrigin": "script",
}
apphooks.send_request(json.dumps(request))
reply = apphooks.recv_reply()
if reply is None:
    print("shoot all: no reply, the program is ending")
    raise SystemExit(1)
result = json.loads(reply).get("msg_result", False)
print("shoot all: %s" % ("done" if result else "refused"))
if not result:
    raise SystemExit(1)
