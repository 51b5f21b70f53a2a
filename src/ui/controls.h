// Controls the dialogs make alike: each carries its name, which the tests find it by and the
// skins style it by, and the dialogs' bottom row of buttons.
#pragma once

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QString;
class QVBoxLayout;
class QWidget;

QPushButton *NamedButton(QWidget *parent, const char *name, const QString &text);
QCheckBox *NamedCheckBox(QWidget *parent, const char *name, const QString &text);

// "lblError": a red, wrapped line under a preview, hidden until there is something to say.
QLabel *ErrorLabel(QWidget *parent);

// Ok and Cancel at the right, Ok the default; `left`, when given, alone at the left.
QHBoxLayout *DialogButtons(QPushButton *left, QPushButton *ok, QPushButton *cancel);

// An edit dialog's preview column: the source file's name over the preview, and the error
// line under it.
QVBoxLayout *PreviewColumn(QWidget *parent, QLabel *sourceName, QWidget *preview, QLabel *error);
