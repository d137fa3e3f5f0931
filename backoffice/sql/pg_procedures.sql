-- The three procedures of the back office. Parameters are referred to by
-- position, since a column of the same name would win over a parameter name.

-- The goods of a store with that store's prices, in the columns of B_Goods.
CREATE OR REPLACE FUNCTION posgoods(storeid integer) RETURNS SETOF b_goods
LANGUAGE sql STABLE AS $$
  SELECT v.goodsid, v.code, v.barcode, v.findcode, v.name, v.model, v.unit1, v.unitrate, v.pkbarcode,
         v.pkprice, v.sprice1, v.sprice2, v.sprice3, v.sprice4, v.insiderprice, v.goodsdiscount,
         v.spbegindate, v.spenddate, v.spprice, v.spdiscount, v.spquantity, v.spmakeqty, v.spbillqty,
         v.spquantityto, v.lowprice, v.islowprice, v.pointflag, v.pointrate, v.isalipay, v.iscombine,
         v.isstock, v.isused
  FROM vstoregoods v
  WHERE v.storeid = $1
  ORDER BY v.goodsid
$$;

-- The pricing columns of one goods in one store; no row when either is unknown.
CREATE OR REPLACE FUNCTION selectgoodsc(storeid integer, goodsid integer)
RETURNS TABLE (goodsid integer, goodsdiscount integer, sprice1 double precision, sprice2 double precision,
               sprice3 double precision, sprice4 double precision, spbegindate timestamp, spenddate timestamp,
               spquantity double precision, spmakeqty double precision, spprice double precision,
               spdiscount integer, spbillqty double precision, spquantityto double precision,
               insiderprice double precision, lowprice double precision, islowprice integer,
               pkprice double precision)
LANGUAGE sql STABLE AS $$
  SELECT v.goodsid, v.goodsdiscount, v.sprice1, v.sprice2, v.sprice3, v.sprice4, v.spbegindate, v.spenddate,
         v.spquantity, v.spmakeqty, v.spprice, v.spdiscount, v.spbillqty, v.spquantityto,
         v.insiderprice, v.lowprice, v.islowprice, v.pkprice
  FROM vstoregoods v
  WHERE v.storeid = $1 AND v.goodsid = $2
$$;

-- Changes the stock of a goods in a store by the change (a sale passes minus
-- its quantity); a missing stock row starts from 0.
CREATE OR REPLACE FUNCTION updatestock(goodsid integer, storeid integer, change numeric) RETURNS void
LANGUAGE sql VOLATILE AS $$
  INSERT INTO d_stock (storeid, goodsid, quantity) VALUES ($2, $1, $3::double precision)
  ON CONFLICT (storeid, goodsid) DO UPDATE SET quantity = coalesce(d_stock.quantity, 0) + excluded.quantity
$$;
