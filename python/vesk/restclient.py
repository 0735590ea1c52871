"""JSON over HTTPS for the publishing clients: time-outs on every request, bounded retries with
back-off for 429 and 5xx answers, and error texts that never hold a key, a password or a token.

A request that changes something (``idempotent=False``) is not sent twice blindly: when its
answer is lost (a dropped connection, a time-out, a 5xx) it raises :class:`Unanswered`, and the
caller looks whether the change was made before trying again, so nothing is created twice.
"""

import json
import socket
import time
import urllib.error
import urllib.parse
import urllib.request

TIMEOUT_S = 20.0
#: Attempts for one request when the server answers 429 or 5xx (or, for a request that changes
#: nothing, when the connection fails).
ATTEMPTS = 4
BACKOFF_FIRST_S = 0.5
BACKOFF_MAX_S = 8.0
#: Largest answer read, in bytes.
MAX_ANSWER_BYTES = 64 * 1024 * 1024

_LOOPBACK = {"localhost", "127.0.0.1", "::1"}


class PublishError(Exception):
    """A request that failed; the text is for the operator and holds no secret."""

    def __init__(self, text, status=None):
        super().__init__(text)
        self.status = status


class Unanswered(PublishError):
    """A request that changes something got no usable answer: it may or may not have been done."""


def check_base_url(url, service):
    """The site's address without a trailing slash. Keys travel only over HTTPS; plain HTTP only
    to this computer."""
    url = (url or "").strip().rstrip("/")
    parts = urllib.parse.urlsplit(url)
    if parts.scheme not in ("https", "http") or not parts.hostname:
        raise PublishError(f"The {service} address \"{url}\" is not a web address (https://...).")
    if parts.scheme == "http" and parts.hostname not in _LOOPBACK:
        raise PublishError(f"The {service} address must start with https://: the key would travel unencrypted.")
    if parts.username or parts.password:
        raise PublishError(f"The {service} address must not hold a user name or password.")
    return url


class Client:
    """Requests to one site. ``secrets`` are texts wiped from every error message."""

    def __init__(self, service, base_url, secrets=(), sleep=time.sleep):
        self.service = service
        self.base_url = check_base_url(base_url, service)
        self._secrets = [s for s in secrets if s]
        self._sleep = sleep
        self.cancel = None  # a threading.Event that stops back-off waits

    def add_secret(self, text):
        if text:
            self._secrets.append(text)

    def scrub(self, text):
        for secret in self._secrets:
            text = text.replace(secret, "****")
        return text

    def request(self, method, path, body=None, headers=None, idempotent=True, form=False):
        """The decoded JSON answer. ``body`` is sent as JSON (or form-encoded with ``form``)."""
        url = self.base_url + path
        data = None
        all_headers = {"Accept": "application/json"}
        if body is not None:
            if form:
                data = urllib.parse.urlencode(body).encode("utf-8")
                all_headers["Content-Type"] = "application/x-www-form-urlencoded"
            else:
                data = json.dumps(body).encode("utf-8")
                all_headers["Content-Type"] = "application/json"
        all_headers.update(headers or {})
        wait = BACKOFF_FIRST_S
        for attempt in range(1, ATTEMPTS + 1):
            last = attempt == ATTEMPTS
            try:
                return self._once(method, url, data, all_headers)
            except _Retry as retry:
                if not idempotent and not retry.nothing_done:
                    raise Unanswered(self.scrub(retry.text), retry.status) from None
                if last:
                    raise PublishError(self.scrub(retry.text), retry.status) from None
                pause = min(max(retry.after or 0, wait), BACKOFF_MAX_S)
                if self.cancel is not None and self.cancel.wait(pause):
                    raise PublishError(f"{self.service}: cancelled") from None
                if self.cancel is None:
                    self._sleep(pause)
                wait = min(wait * 2, BACKOFF_MAX_S)
        raise PublishError(f"{self.service}: no answer")  # not reached

    def _once(self, method, url, data, headers):
        request = urllib.request.Request(url, data=data, headers=headers, method=method)
        try:
            with urllib.request.urlopen(request, timeout=TIMEOUT_S) as answer:
                raw = answer.read(MAX_ANSWER_BYTES + 1)
                status = answer.status
        except urllib.error.HTTPError as error:
            status = error.code
            try:
                raw = error.read(65536)
            except OSError:
                raw = b""
            detail = _detail(raw)
            if status == 429:
                raise _Retry(f"{self.service} asks to slow down (429)", status, _retry_after(error), True) from None
            if status >= 500:
                raise _Retry(f"{self.service} had a server error ({status}){detail}", status) from None
            if status == 401:
                raise PublishError(self.scrub(f"{self.service} refused the login (401): check the name and key "
                                              f"in the settings{detail}"), status) from None
            if status == 403:
                raise PublishError(self.scrub(f"{self.service} does not allow this (403){detail}"), status) from None
            raise PublishError(self.scrub(f"{self.service} refused the request ({status}){detail}"), status) from None
        except (urllib.error.URLError, socket.timeout, TimeoutError, ConnectionError, OSError) as error:
            reason = getattr(error, "reason", error)
            raise _Retry(f"{self.service} did not answer: {reason}", None) from None
        if len(raw) > MAX_ANSWER_BYTES:
            raise PublishError(f"{self.service} sent an answer larger than {MAX_ANSWER_BYTES} bytes", status)
        if not raw.strip():
            return None
        try:
            return json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            raise PublishError(f"{self.service} sent an answer that is not JSON ({status})", status) from None


class _Retry(Exception):
    def __init__(self, text, status, after=None, nothing_done=False):
        super().__init__(text)
        self.text = text
        self.status = status
        self.after = after
        # 429: the server refused before doing anything; the request may be sent again.
        self.nothing_done = nothing_done


def _retry_after(error):
    try:
        return float(error.headers.get("Retry-After", ""))
    except (TypeError, ValueError, AttributeError):
        return None


def _detail(raw):
    """A short reason from an error answer's JSON, when there is one."""
    try:
        document = json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return ""
    texts = []
    if isinstance(document, dict):
        for error in document.get("errors", []) if isinstance(document.get("errors"), list) else []:
            if isinstance(error, dict):
                texts.append(str(error.get("title") or error.get("detail") or ""))
        for key in ("exception", "content", "message", "error_description"):
            if isinstance(document.get(key), str):
                texts.append(document[key])
    text = "; ".join(t for t in texts if t)[:300]
    return f": {text}" if text else ""
