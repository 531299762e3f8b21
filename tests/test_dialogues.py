# SPDX-License-Identifier: MIT
"""Whole dialogues: standard input in, exact standard output and status out.

Each table row is (what is typed, what standard output receives).
"""

import unittest

from harness import UTF8, Name, expected, require_bin, run

NOT_A_NUMBER = "El valor introducido no es un numero\n"


class DialogueTest(unittest.TestCase):
    program = ""

    def check_table(self, table):
        for typed, output in table:
            with self.subTest(typed=typed):
                result = run(self.program, typed)
                self.assertEqual(result.stdout, output, result.stderr)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, b"")


# --- payslip ---------------------------------------------------------------

SALARY_PROMPT = "Escribe tu salario mensual -solo numero-\t\t\n"


def tax(item, net):
    return expected(
        SALARY_PROMPT,
        "En base a tu salario se calcularan los siguientes servicios:     \n",
        " 4% de ISR, 4% de infonavit, 4% de vales de despensa       \n",
        f"ISR: -{item}\n Infonavit: -{item}\n Vales de despensa: -{item}\n",
        f"\nTu salario total es de: {net}",
    )


def credit(item, net):
    return expected(
        SALARY_PROMPT,
        "\nEn base a tu salario se calcularan los siguientes servicios:\n",
        " 4% de Credito, 4% de infonavit, 4% de vales de despensa",
        f" Credito: +{item}\n Infonavit: -{item}\n Vales de despensa: -{item}\n",
        f"Tu salario total es de: {net}\n",
    )


REJECTED = expected(SALARY_PROMPT, "salario incorrecto\n")


class Payslip(DialogueTest):
    program = "payslip"

    def test_branches_around_the_salary_limit(self):
        self.check_table([
            (b"0.5\n", tax("0.02", "0.44")),
            (b"250.5\n", tax("10.02", "220.44")),
            (b"300\n", tax("12", "264")),
            (b"323.8\n", tax("12.952", "284.944")),
            (b"323.80003\n", tax("12.952", "284.944")),
            (b"323.80004\n", credit("12.952", "310.848")),
            (b"1000\n", credit("40", "960")),
            (b"1234.56\n", credit("49.3824", "1185.18")),
            (b"5000\n", credit("200", "4800")),
            (b"999999\n", credit("40000", "959999")),
        ])

    def test_items_and_net_salaries_are_computed_in_double(self):
        # With a float rate, or float subtraction, the last digit written
        # would differ for these salaries.
        self.check_table([
            (b"0.069837\n", tax("0.00279348", "0.0614566")),
            (b"0.070843\n", tax("0.00283372", "0.0623418")),
            (b"51202.88\n", credit("2048.12", "49154.8")),
            (b"51203.13\n", credit("2048.13", "49155")),
        ])

    def test_rejected_salaries(self):
        self.check_table([
            (b"0\n", REJECTED),
            (b"-0\n", REJECTED),
            (b"-5\n", REJECTED),
            (b"1e-50\n", REJECTED),
        ])

    def test_number_text(self):
        self.check_table([
            (b"0.001\n", tax("4e-05", "0.00088")),
            (b"25000000\n", credit("1e+06", "2.4e+07")),
            (b"1e39\n", credit("inf", "nan")),
            (b"\n\n   300\n", tax("12", "264")),
            (b"1500,50\n", credit("60", "1440")),
            (b"12abc\n", tax("0.48", "10.56")),
            (b"5e\n", tax("0.2", "4.4")),
        ])

    def test_failed_reads_are_rejected(self):
        self.check_table([
            (b"", REJECTED),
            (b"\n \n", REJECTED),
            (b"abc\n", REJECTED),
            (b"inf\n", REJECTED),
            (b"1e400\n", REJECTED),
            (b"1e-400\n", REJECTED),
            (b"-\n", REJECTED),
        ])


# --- elemenu ---------------------------------------------------------------

MENU = (
    " Menu de elementos \n 1.ALCALINO \n 2.ALCALINOTERREOS \n3.LANTANIDOS \n"
    " 4.ACTINIDOS \n 5.METALES DE TRANSICION \n 6.METALES DE BLOQUEO \n"
    " 7.METALOIDES \n 8.NO METALES \n 9.ALOGENOS \n  10.GASES NOBLES \n"
    " \n Que opcion elijes?? \t"
)
ALKALI = (
    "\n Litio      Li \n\n Sodio      Na \n\n Potasio    K \n"
    "\n Rubidio    Rb \n\n Cesio      Cs \n\n Francio    Fr \n"
)
LANTHANIDES = (
    "\n LANTANIDOS \t"
    "\n Cerio         Ce \n\n Praseodimio   Pr \n\n Neodimio      Nd \n"
    "\n Prometio      Pm \n\n Semario       Sm \n\n Eoropio       Eu \n"
    "\n Gadolineo     Gd \n\n Terbio        Tb \n\n Disprosio     Dy \n"
    "\n Holmio        Ho \n\n Erbio         Er \n\n Tulio         Tm \n"
    "\n Iterbio       Yb \n\n Lutecio       Lu \n"
)


class Elemenu(DialogueTest):
    program = "elemenu"

    def test_listings(self):
        self.check_table([
            (b"1\n", expected(MENU, ALKALI)),
            (b"3\n", expected(MENU, LANTHANIDES)),
            (b"3.5\n", expected(MENU, LANTHANIDES)),
            (b"1.9\n", expected(MENU, ALKALI)),
            (b"+3\n", expected(MENU, LANTHANIDES)),
            (b"03\n", expected(MENU, LANTHANIDES)),
            (b"\n  \n 1 \n", expected(MENU, ALKALI)),
        ])

    def test_choices_without_a_listing(self):
        choices = [b"2", b"4", b"5", b"6", b"7", b"8", b"9", b"10", b"0", b"-1", b"11",
                   b"2147483647", b"-2147483648"]
        self.check_table([(c + b"\n", expected(MENU)) for c in choices])

    def test_failed_reads(self):
        self.check_table([
            (b"", expected(MENU, NOT_A_NUMBER)),
            (b"uno\n", expected(MENU, NOT_A_NUMBER)),
            (b".5\n", expected(MENU, NOT_A_NUMBER)),
            (b"2147483648\n", expected(MENU, NOT_A_NUMBER)),
            (b"-2147483649\n", expected(MENU, NOT_A_NUMBER)),
        ])


# --- monthyear -------------------------------------------------------------

OUT_OF_RANGE = "El valor introducido es INCORRECTO porfavor intentelo de nuevo"
MONTHS = ["Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto",
          "Septiembre", "Octubre", "Noviembre", "Diciembre"]


def month_part(name, *answer):
    return ("Escribe tu nombre", Name(name), "\n", "\xbfEn que mes te encuentras?", Name(name),
            *answer)


def year_part(name, *answer):
    return ("\n", Name(name), "\xbfEn que a\xf1o te encuentras?", Name(name), *answer)


def december(year_answer, name=b"Ana"):
    return expected(*month_part(name, "El mes en que estas es Diciembre"),
                    *year_part(name, year_answer))


class Monthyear(DialogueTest):
    program = "monthyear"

    def test_example_runs(self):
        self.check_table([
            (b"Ana\n12\n2014\n", december("Cursando bachillerato")),
            (b"Ana\n3\n", expected(*month_part(b"Ana", "El mes en que estas es Marzo"))),
        ])

    def test_every_month_line(self):
        table = [(b"Ana\n%d\n" % n, expected(*month_part(b"Ana", "El mes en que estas es " + m)))
                 for n, m in enumerate(MONTHS[:11], start=1)]
        self.check_table(table)

    def test_month_bounds(self):
        self.check_table([
            (b"Ana\n12.0000001\n2014\n", december("Cursando bachillerato")),
            (b"Ana\n3.0\n", expected(*month_part(b"Ana", "El mes en que estas es Marzo"))),
            (b"Ana\n1.00000001\n", expected(*month_part(b"Ana", "El mes en que estas es Enero"))),
        ] + [
            (b"Ana\n" + m + b"\n", expected(*month_part(b"Ana", OUT_OF_RANGE)))
            for m in [b"12.5", b"13", b"0", b"-0", b"-3", b"12.000001"]
        ] + [
            (b"Ana\n" + m + b"\n2014\n",
             expected(*month_part(b"Ana"), *year_part(b"Ana", "Cursando bachillerato")))
            for m in [b"0.5", b"2.5", b"11.9", b"1.0000001"]
        ])

    def test_year_messages(self):
        old = "El a\xf1o es muy viejo"
        far = "El a\xf1o es muy lejano"
        school = "Hace un a\xf1o aun estava en la secundaria"
        table = {
            b"2008": old, b"1990": old, b"-5": old,
            b"2008.5": school, b"2012.5": school,
            b"2013": "Cursando bachillerato", b"2015": "Cursando bachillerato",
            b"2015.00001": "Cursando bachillerato",
            b"2016": "Cursando la univercidad", b"2019": "Cursando la univercidad",
            b"2020": far, b"3000": far, b"2019.99999": far,
            b"2015.5": "", b"2019.5": "", b"2015.0001": "",
        }
        self.check_table([(b"Ana\n12\n" + y + b"\n", december(m)) for y, m in table.items()])

    def test_names(self):
        self.check_table([
            (b"\n12\n2014\n", december("Cursando bachillerato", name=b"")),
            (b"  Ana  Maria \n3\n",
             expected(*month_part(b"  Ana  Maria ", "El mes en que estas es Marzo"))),
            (b"Ana\r\n3\r\n", expected(*month_part(b"Ana", "El mes en que estas es Marzo"))),
            (b"A" * 39 + b"BCDEFG 12\n3\n",
             expected(*month_part(b"A" * 39, "El mes en que estas es Marzo"))),
            (b"Jos\xe9\n3\n", expected(*month_part(b"Jos\xe9", "El mes en que estas es Marzo"))),
            (b"Ana\n12 2019\n", december("Cursando la univercidad")),
        ])

    def test_long_names_cut_in_the_utf8_build_between_characters(self):
        # The cut itself is the frame's (its unit table); here only that the
        # UTF-8 build picks the cut between characters, the other one byte 39.
        x38 = b"x" * 38
        kept = x38 if UTF8 else x38 + b"\xc3"
        self.check_table([(x38 + "ñ".encode() + b"\n3\n",
                           expected(*month_part(kept, "El mes en que estas es Marzo")))])

    def test_failed_reads(self):
        self.check_table([
            (b"", expected(*month_part(b"", OUT_OF_RANGE))),
            (b"Ana\n", expected(*month_part(b"Ana", OUT_OF_RANGE))),
            (b"Ana\ndoce\n", expected(*month_part(b"Ana", OUT_OF_RANGE))),
            (b"Ana\n1e400\n", expected(*month_part(b"Ana", OUT_OF_RANGE))),
            (b"Ana\n12\n", december(OUT_OF_RANGE)),
            (b"Ana\n12\nx2014\n", december(OUT_OF_RANGE)),
            (b"Ana\n12abc\n2014\n", december(OUT_OF_RANGE)),
        ])


# --- agestage --------------------------------------------------------------

AGE_DIALOGUE = "Ejemplo Estructura Simple (Si Entonces FinSi)\nEscribe tu nombre:escribe tu edad:"


def days_and_stage(days, stage):
    return expected(AGE_DIALOGUE, f"Tus dias vividos son: {days}\n", stage)


class Agestage(DialogueTest):
    program = "agestage"

    def test_stage_bounds(self):
        table = [
            (-1, -365, "Aun no has nacido"),
            (0, 0, "Eres un bebe"),
            (1, 365, "Eres un bebe"),
            (2, 730, "Eres un bebe"),
            (3, 1095, "Escribe ni\xf1o"),
            (11, 4015, "Escribe ni\xf1o"),
            (12, 4380, "Eres adolescente"),
            (17, 6205, "Eres adolescente"),
            (18, 6570, "Eres adolescente mayor de edad"),
            (29, 10585, "Eres adolescente mayor de edad"),
            (30, 10950, "Eres adulto"),
            (59, 21535, "Eres adulto"),
            (60, 21900, "eres adulto mayor"),
            (119, 43435, "eres adulto mayor"),
            (120, 43800, "Prioablemente ya no estes vivo"),
            (5883516, 2147483340, "Prioablemente ya no estes vivo"),
            (-5883516, -2147483340, "Aun no has nacido"),
            (5883517, 2147483705, "Prioablemente ya no estes vivo"),
            (2147483647, 783831531155, "Prioablemente ya no estes vivo"),
            (-2147483648, -783831531520, "Aun no has nacido"),
        ]
        self.check_table([(b"Ana\n%d\n" % age, days_and_stage(days, stage))
                          for age, days, stage in table])

    def test_entries(self):
        grown = days_and_stage(7300, "Eres adolescente mayor de edad")
        self.check_table([
            (b"Ana\n20.7\n", grown),
            (b"Ana\n+20\n", grown),
            (b"Ana\n020\n", grown),
            (b"Ana 20\n30\n", days_and_stage(10950, "Eres adulto")),
            (b"Luis\n-3\n", days_and_stage(-1095, "Aun no has nacido")),
            (b"\n20\n", grown),
            (b"N" * 100 + b"\r\n20\r\n", grown),
        ])

    def test_failed_reads(self):
        failed = expected(AGE_DIALOGUE, NOT_A_NUMBER)
        self.check_table([
            (b"", failed),
            (b"Ana\n", failed),
            (b"Ana\nveinte\n", failed),
            (b"Ana\n2147483648\n", failed),
            (b"Ana\n-2147483649\n", failed),
        ])


# --- railtrip --------------------------------------------------------------

BANNER_AND_DISTANCE = "Velantra S.A.\nCaptura la distancia del viaje:"
BANNER_AND_DAYS = "Velantra S.A.\nCaptura los d\xedas de estancia:"
DISCOUNT = "Viaje con Descuento"


def trip(price_passes, stay_passes):
    return expected(BANNER_AND_DISTANCE, DISCOUNT if price_passes else "", BANNER_AND_DAYS,
                    DISCOUNT if stay_passes else "")


class Railtrip(DialogueTest):
    program = "railtrip"

    def test_price_test(self):
        self.check_table([
            (b"400\n10\n", trip(True, True)),
            (b"100\n3\n", trip(False, False)),
            (b"320\n1\n", trip(True, False)),
            (b"319.999969482421875\n1\n", trip(False, False)),
            (b"319.99999\n1\n", trip(True, False)),
            (b"319.9999\n1\n", trip(False, False)),
            (b"319.99\n1\n", trip(False, False)),
            (b"0\n1\n", trip(False, False)),
            (b"-400\n1\n", trip(False, False)),
            (b"2e38\n1\n", trip(True, False)),
            (b"1e39\n1\n", trip(True, False)),
        ])

    def test_stay_test(self):
        self.check_table([
            (b"1\n7\n", trip(False, True)),
            (b"1\n7.5\n", trip(False, True)),
            (b"1\n6.99\n", trip(False, False)),
            (b"1\n6.99999999\n", trip(False, True)),
            (b"1\n-7\n", trip(False, False)),
            (b"400 10\n", trip(True, True)),
        ])

    def test_failed_reads(self):
        self.check_table([
            (b"", expected(BANNER_AND_DISTANCE, NOT_A_NUMBER)),
            (b"lejos\n7\n", expected(BANNER_AND_DISTANCE, NOT_A_NUMBER)),
            (b"400\n", expected(BANNER_AND_DISTANCE, DISCOUNT, BANNER_AND_DAYS, NOT_A_NUMBER)),
            (b"400\nsiete\n",
             expected(BANNER_AND_DISTANCE, DISCOUNT, BANNER_AND_DAYS, NOT_A_NUMBER)),
            (b"100\n1e400\n", expected(BANNER_AND_DISTANCE, BANNER_AND_DAYS, NOT_A_NUMBER)),
        ])


# --- degclass --------------------------------------------------------------

ANGLE_PROMPT = "\nEscribe el angulo:"


class Degclass(DialogueTest):
    program = "degclass"

    def test_verdicts(self):
        acute = ["89", "89.99999237060546875", "89.99999", "0", "-0", "-5", "-90", "-1e39",
                 "45 grados"]
        right = ["90", "90.0", "9e1", "89.999999", "90.000001", "89.999996185302734375",
                 "90.000003814697265625",
                 # Just past the ties: the double is the tie itself, and that
                 # rounds to 90; straight to float they would not.
                 "89.99999618530273437", "90.00000381469726563"]
        obtuse = ["91", "90.00000762939453125", "90.00001", "180", "200", "360", "1e39"]
        table = [(a.encode() + b"\n", expected(ANGLE_PROMPT, "Angulo agudo")) for a in acute]
        table += [(a.encode() + b"\n", expected(ANGLE_PROMPT, "angulo recto")) for a in right]
        table += [(a.encode() + b"\n", expected(ANGLE_PROMPT, "angulo obtuso")) for a in obtuse]
        self.check_table(table)

    def test_failed_reads(self):
        failed = expected(ANGLE_PROMPT, NOT_A_NUMBER)
        self.check_table([(b"", failed), (b"recto\n", failed), (b"1e400\n", failed),
                          (b"1e-400\n", failed), (b"nan\n", failed)])


if __name__ == "__main__":
    require_bin()
    unittest.main()
