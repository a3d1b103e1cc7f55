import QtQuick
import QtQuick.Controls
import QtTest
import Backend

TestCase {
    name: "FilterValidator"
    when: windowShown

    TextField {
        id: field
        validator: FilterValidator {}
    }

    function test_emptyTextIsNotAcceptable() {
        field.text = ""
        compare(field.acceptableInput, false)
    }

    function test_newNameIsAcceptable() {
        field.text = "a name nobody saved"
        compare(field.acceptableInput, true)
    }
}
