/*
 * Builds the small widgets and rows that dialogs share, so names, order and stretch are decided in
 * one place. Widgets made here belong to the parent passed in, while the two layout builders
 * return layouts without a parent, which the caller must install in a widget or another layout.
 */
#include "ui/controls.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QPushButton *NamedButton(QWidget *parent, const char *name, const QString &text) {
  auto *b = new QPushButton(text, parent);
  b->setObjectName(name);
  return b;
}

QCheckBox *NamedCheckBox(QWidget *parent, const char *name, const QString &text) {
  auto *c = new QCheckBox(text, parent);
  c->setObjectName(name);
  return c;
}

QLabel *ErrorLabel(QWidget *parent) {
  auto *l = new QLabel(parent);
  l->setObjectName("lblError");
  l->setWordWrap(true);
  l->setStyleSheet("color: #b00000;");
  l->hide();
  return l;
}

QHBoxLayout *DialogButtons(QPushButton *left, QPushButton *ok, QPushButton *cancel) {
  ok->setDefault(true);
  auto *row = new QHBoxLayout;
  if (left) row->addWidget(left);
  // The stretch takes all spare width, which keeps Ok and Cancel at the right even without a left
  // button.
  row->addStretch();
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

QVBoxLayout *PreviewColumn(QWidget *parent, QLabel *sourceName, QWidget *preview, QLabel *error) {
  auto *source = new QHBoxLayout;
  source->addWidget(new QLabel("Source File:", parent));
  source->addWidget(sourceName, 1);
  auto *column = new QVBoxLayout;
  column->addLayout(source);
  column->addWidget(preview, 1);
  column->addWidget(error);
  return column;
}
