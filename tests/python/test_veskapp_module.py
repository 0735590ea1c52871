"""The VeskApp extension module in a plain Python interpreter, as plug-in authors use it."""

import unittest

import VeskApp


class StandaloneModuleTest(unittest.TestCase):
    def test_module_without_program_has_no_cmd(self):
        self.assertFalse(hasattr(VeskApp, "cmd"))
        for name in ("VeskPython", "Device", "QIntList"):
            self.assertTrue(hasattr(VeskApp, name), name)

    def test_device_record(self):
        d = VeskApp.Device()
        self.assertEqual((d.deviceId, d.pluginId, d.enabled, d.takes), (0, 0, False, []))
        d.deviceId = 4
        d.takes = ["a", "b"]
        self.assertEqual(d.takes, ["a", "b"])
        with self.assertRaisesRegex(TypeError, "'deviceId', 'int'"):
            d.deviceId = "4"

    def test_api_object_signals_without_event_loop(self):
        api = VeskApp.VeskPython()
        received = []
        api.doSetTag.connect(received.append)
        api.setTag("pickup")
        api.doSetTag.emit("retake")
        self.assertEqual(received, ["pickup", "retake"])
        self.assertTrue(api.doSetTag.disconnect(received.append))
        self.assertFalse(api.doSetTag.disconnect(received.append))

    def test_forms_need_the_program(self):
        api = VeskApp.VeskPython()
        written = []
        api.doWrite.connect(written.append)
        self.assertFalse(api.showForm("kind", '{"fields": []}'))
        self.assertEqual(written, ["showForm: no window can be shown in this process\n"])

    def test_docstrings_carry_signatures(self):
        doc = VeskApp.VeskPython.configureDevice.__doc__
        self.assertTrue(doc.startswith(
            "VeskApp.VeskPython.configureDevice(self,deviceId:int,settings:QString)->bool"), doc)
        self.assertIn("Signal doRecord()", VeskApp.VeskPython.doRecord.__doc__)


if __name__ == "__main__":
    unittest.main()
