-- A trigram index of the goods texts that the contains search reads (code,
-- barcode, search code, model, name). It only narrows the rows: the search's
-- like condition still decides which goods match, so the index may find more
-- (it is asked for rows holding every trigram of the text, in any column, and
-- its case folding reaches beyond ASCII) but never fewer. As it only narrows,
-- it keeps no positions, columns or sizes (detail=none, columnsize=0), which
-- halves its build. Texts shorter than three characters have no trigram and
-- are searched by a scan.
CREATE VIRTUAL TABLE B_GoodsSearch USING fts5(Code, BarCode, FindCode, Model, Name,
  content='B_Goods', content_rowid='GoodsId', tokenize='trigram', detail=none, columnsize=0);
CREATE TRIGGER B_Goods_SearchInsert AFTER INSERT ON B_Goods BEGIN
  INSERT INTO B_GoodsSearch(rowid, Code, BarCode, FindCode, Model, Name)
  VALUES (new.GoodsId, new.Code, new.BarCode, new.FindCode, new.Model, new.Name);
END;
CREATE TRIGGER B_Goods_SearchDelete AFTER DELETE ON B_Goods BEGIN
  INSERT INTO B_GoodsSearch(B_GoodsSearch, rowid, Code, BarCode, FindCode, Model, Name)
  VALUES ('delete', old.GoodsId, old.Code, old.BarCode, old.FindCode, old.Model, old.Name);
END;
CREATE TRIGGER B_Goods_SearchUpdate AFTER UPDATE OF GoodsId, Code, BarCode, FindCode, Model, Name ON B_Goods BEGIN
  INSERT INTO B_GoodsSearch(B_GoodsSearch, rowid, Code, BarCode, FindCode, Model, Name)
  VALUES ('delete', old.GoodsId, old.Code, old.BarCode, old.FindCode, old.Model, old.Name);
  INSERT INTO B_GoodsSearch(rowid, Code, BarCode, FindCode, Model, Name)
  VALUES (new.GoodsId, new.Code, new.BarCode, new.FindCode, new.Model, new.Name);
END;
-- Goods already in the table (a back office filled before) enter the index.
INSERT INTO B_GoodsSearch(B_GoodsSearch) VALUES ('rebuild');
