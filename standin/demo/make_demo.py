#!/usr/bin/env python3
"""Writes demo.json (the stand-in's demo data set) and a few XML files for the upload folder.

Everything here is invented: companies, numbers and documents. Run it again after changing it;
the output is deterministic.
"""
import json
import pathlib
import random

HERE = pathlib.Path(__file__).resolve().parent
rng = random.Random(20240315)


def cnpj(base12):
    digits = [int(c) for c in base12]
    for weights in ([5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2], [6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2]):
        total = sum(d * w for d, w in zip(digits, weights))
        rest = total % 11
        digits.append(0 if rest < 2 else 11 - rest)
    return "".join(map(str, digits))


def access_key(uf, yymm, emitter, model, serie, number):
    body = f"{uf}{yymm}{emitter}{model}{serie:03d}{number:09d}1{rng.randrange(10**8):08d}"
    weights = [2, 3, 4, 5, 6, 7, 8, 9]
    total = sum(int(d) * weights[i % 8] for i, d in enumerate(reversed(body)))
    dv = 11 - total % 11
    return body + str(0 if dv >= 10 else dv)


COMPANIES = [
    {"cnpj": cnpj("123456780001"), "razao_social": "Transportes Serra Azul Ltda",
     "filiais": [cnpj("123456780002"), cnpj("123456780003")]},
    {"cnpj": cnpj("987654320001"), "razao_social": "Comercio de Alimentos Vale Verde S/A",
     "filiais": [cnpj("987654320004")]},
]
CUSTOMERS = [("Mercado Boa Vista Ltda", cnpj("555666770001")), ("Padaria Sol Nascente ME", cnpj("444333220001"))]


def nfe_xml(key, emitter, name, number, day, value, period="2024-03"):
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<nfeProc xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00"><NFe><infNFe Id="NFe{key}" versao="4.00">'
            f'<ide><cUF>35</cUF><mod>55</mod><serie>1</serie><nNF>{number}</nNF><dhEmi>{period}-{day:02d}T10:15:00-03:00</dhEmi></ide>'
            f'<emit><CNPJ>{emitter}</CNPJ><xNome>{name}</xNome></emit>'
            f'<dest><CNPJ>{CUSTOMERS[number % 2][1]}</CNPJ><xNome>{CUSTOMERS[number % 2][0]}</xNome></dest>'
            f'<total><ICMSTot><vNF>{value:.2f}</vNF></ICMSTot></total></infNFe></NFe>'
            f'<protNFe versao="4.00"><infProt><chNFe>{key}</chNFe><cStat>100</cStat></infProt></protNFe></nfeProc>\n')


def cte_xml(key, emitter, name, number, day, value, period="2024-03"):
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<cteProc xmlns="http://www.portalfiscal.inf.br/cte" versao="4.00"><CTe><infCte Id="CTe{key}" versao="4.00">'
            f'<ide><cUF>35</cUF><mod>57</mod><serie>1</serie><nCT>{number}</nCT><dhEmi>{period}-{day:02d}T08:30:00-03:00</dhEmi></ide>'
            f'<emit><CNPJ>{emitter}</CNPJ><xNome>{name}</xNome></emit>'
            f'<vPrest><vTPrest>{value:.2f}</vTPrest></vPrest></infCte></CTe>'
            f'<protCTe versao="4.00"><infProt><chCTe>{key}</chCTe><cStat>100</cStat></infProt></protCTe></cteProc>\n')


def nfse_xml(key, emitter, name, number, day, value, period="2024-03"):
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<CompNfse xmlns="http://www.abrasf.org.br/nfse.xsd"><Nfse><InfNfse Id="{key}">'
            f'<Numero>{number}</Numero><DataEmissao>{period}-{day:02d}T14:00:00</DataEmissao>'
            f'<PrestadorServico><IdentificacaoPrestador><Cnpj>{emitter}</Cnpj></IdentificacaoPrestador>'
            f'<RazaoSocial>{name}</RazaoSocial></PrestadorServico>'
            f'<Servico><Valores><ValorServicos>{value:.2f}</ValorServicos></Valores></Servico>'
            f'</InfNfse></Nfse></CompNfse>\n')


KINDS = [("NFe", "55", nfe_xml), ("CTe", "57", cte_xml), ("NFSe", "99", nfse_xml)]


def main():
    documents = []
    emitters = []
    for company in COMPANIES:
        emitters.append((company["cnpj"], company["razao_social"]))
        emitters.extend((branch, company["razao_social"]) for branch in company["filiais"])
    number = 1000
    for i in range(36):
        emitter, name = emitters[i % len(emitters)]
        tipo, model, make = KINDS[i % 3]
        number += 1
        day = 1 + i % 28
        key = access_key("35", "2403", emitter, model, 1, number)
        # The service sometimes names the type with its enum prefix; a few documents do too.
        listed_type = f"TipoDocumento.{tipo}" if i % 7 == 0 else tipo
        documents.append({"chave": key, "cnpj_empresa": emitter, "tipo_documento": listed_type,
                          "xml": make(key, emitter, name, number, day, rng.uniform(80, 9000))})

    carrier, carrier_name = emitters[0]
    pending = []
    for n in (5001, 5002):
        key = access_key("35", "2403", carrier, "57", 1, n)
        pending.append({"chave_acesso": key, "nome_arquivo": f"CTe{key}.xml",
                        "xml": cte_xml(key, carrier, carrier_name, n, 20, rng.uniform(300, 2000))})

    data = {
        "accounts": [{"username": "demo", "password": "orvanta123"}],
        "empresas": [{"cnpj": c["cnpj"], "razao_social": c["razao_social"],
                      "filiais": [{"cnpj": b} for b in c["filiais"]]} for c in COMPANIES],
        "documentos": documents,
        "gfe_pendentes": pending,
        "release": {"version": "1.2.0", "executable_text": "OrvantaSync demo build 1.2.0 (placeholder)\n"},
    }
    (HERE / "demo.json").write_text(json.dumps(data, indent=2, ensure_ascii=False) + "\n", encoding="utf-8")

    # XML files for the agent's watch folder, so the upload job has something to send.
    watch = HERE / "pasta_xml"
    watch.mkdir(exist_ok=True)
    for i in range(6):
        emitter, name = emitters[i % len(emitters)]
        tipo, model, make = KINDS[i % 2]  # NF-e and CT-e
        n = 7001 + i
        key = access_key("35", "2404", emitter, model, 2, n)
        (watch / f"{tipo}{key}.xml").write_text(make(key, emitter, name, n, 10 + i, rng.uniform(50, 500), "2024-04"),
                                                encoding="utf-8")


if __name__ == "__main__":
    main()
