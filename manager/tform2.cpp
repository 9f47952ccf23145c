#include "tform2.h"

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
    setObjectName("Form2");
    setFixedSize(451, 221);
    setModal(true);
    hide();
}
