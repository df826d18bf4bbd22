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
answer = json.loads(reply)
# True when the shot went out; CameraKeys names the cameras that did not
# fire (busy downloading or still taking the last photo), in either case.
result = answer.get("msg_result", False)
missed = answer.get("CameraKeys", [])
text = "done" if result else "refused"
if missed:
    text += ", %d %s did not fire: %s" % (len(missed), "camera" if len(missed) == 1 else "cameras",
                                          ", ".join(str(k) for k in missed))
print("shoot all: %s" % text)
if not result:
    raise SystemExit(1)
